// A stand-in for bcdedit in the tests. It never touches a boot store: each
// store is a text file, and it answers the way a Chinese Windows's bcdedit
// does, in code page 936. Tests copy it under the name the program runs
// (e.g. "bcdedit.dll").
//
//   bcdedit.dll <command>                 acts on the system store, the file
//                                         "fake_bcdedit.store" beside itself, or
//                                         the file VARDELO_FAKE_BCDEDIT_STORE names
//                                         (copies in two folders share one store)
//   bcdedit.dll /store <file> <command>   acts on <file> (relative paths from
//                                         the working folder)
//
// Commands: /create <id> [/d <text>] [/application <type>], /delete <id> [/f],
// /set <id> <element> <value>, /deletevalue <id> <element>, /displayorder <id>... /addlast|/addfirst|/remove,
// /default <id>, /timeout <n>, /enum [<id>|all|active] [/v]. {default} stands for
// the boot manager's default entry. An unknown id, /create of an existing id,
// /delete of a well-known id without /f and anything it does not understand
// are refused with bcdedit's message and exit code 1; the store is then left
// as it was.
//
// A store file (UTF-8), one item a line:
//   object <id> <type>    starts an entry; type: bootmgr, osloader,
//                         bootsector, device or other
//   <element> <value>     an element of the entry above (value to line end)
//   fail <text>           every run whose arguments contain <text> is refused
//                         (exit code 1, nothing changed)
//
// Every run appends one line to "fake_bcdedit.log" beside itself (UTF-8):
//   working folder <TAB> the arguments after the program's name
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "tools/fake_tool/fake_tool_log.h"
#include "tools/text_lines.h"

namespace {

struct Entry {
  std::wstring id;    // lower case, with braces
  std::wstring type;  // bootmgr, osloader, bootsector, device, other
  std::vector<std::pair<std::wstring, std::wstring>> elements;

  const std::wstring* Find(const std::wstring& name) const {
    for (const auto& e : elements)
      if (e.first == name) return &e.second;
    return nullptr;
  }
  void Set(const std::wstring& name, const std::wstring& value) {
    for (auto& e : elements)
      if (e.first == name) {
        e.second = value;
        return;
      }
    elements.emplace_back(name, value);
  }
  void Erase(const std::wstring& name) {
    elements.erase(std::remove_if(elements.begin(), elements.end(),
                                  [&](const std::pair<std::wstring, std::wstring>& e) { return e.first == name; }),
                   elements.end());
  }
};

struct Store {
  std::vector<Entry> entries;
  std::vector<std::wstring> fails;

  Entry* Find(const std::wstring& id) {
    for (Entry& e : entries)
      if (e.id == id) return &e;
    return nullptr;
  }
};

// A refusal: the message bcdedit prints and exit code 1.
struct Refusal {
  std::wstring message;
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring Trim(const std::wstring& s) {
  const size_t a = s.find_first_not_of(L" \t");
  if (a == std::wstring::npos) return {};
  return s.substr(a, s.find_last_not_of(L" \t") - a + 1);
}

std::vector<std::wstring> Words(const std::wstring& text) {
  std::vector<std::wstring> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == L' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != L' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::wstring Join(const std::vector<std::wstring>& words) {
  std::wstring text;
  for (const std::wstring& w : words) text += (text.empty() ? L"" : L" ") + w;
  return text;
}

bool LoadStore(const std::wstring& path, Store* store) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  Entry* current = nullptr;
  for (const std::wstring& raw : SplitLines(fake_tool::FromUtf8(fake_tool::ReadBytes(path)))) {
    const std::wstring line = Trim(raw);
    if (line.empty() || line[0] == L';') continue;
    const size_t space = line.find(L' ');
    const std::wstring key = line.substr(0, space);
    const std::wstring value = space == std::wstring::npos ? std::wstring() : Trim(line.substr(space + 1));
    if (key == L"object") {
      const std::vector<std::wstring> w = Words(value);
      Entry e;
      e.id = w.empty() ? std::wstring() : Lower(w[0]);
      e.type = w.size() > 1 ? w[1] : L"other";
      store->entries.push_back(e);
      current = &store->entries.back();
    } else if (key == L"fail") {
      store->fails.push_back(value);
    } else if (current) {
      current->elements.emplace_back(key, value);
    }
  }
  return true;
}

bool SaveStore(const std::wstring& path, const Store& store) {
  std::wstring text;
  for (const std::wstring& f : store.fails) text += L"fail " + f + L"\n";
  for (const Entry& e : store.entries) {
    text += L"object " + e.id + L" " + e.type + L"\n";
    for (const auto& el : e.elements) text += L"  " + el.first + L" " + el.second + L"\n";
  }
  return fake_tool::WriteBytes(path, fake_tool::ToCodePage(CP_UTF8, text), false);
}

// Ids written in braces: a GUID or a well-known name such as {bootmgr}.
bool IsId(const std::wstring& text) { return text.size() > 2 && text.front() == L'{' && text.back() == L'}'; }

bool IsGuidId(const std::wstring& id) {
  if (id.size() != 38) return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? id[i] != L'-' : !std::iswxdigit(id[i])) return false;
  }
  return true;
}

const Refusal kNotFound{L"尝试引用指定项时出错。\r\n系统找不到指定的文件。\r\n"};
const Refusal kInvalidCommand{L"此命令的参数无效。\r\n请运行 \"bcdedit /?\" 获得命令行帮助。\r\n"};

Entry& BootManager(Store& store) {
  Entry* e = store.Find(L"{bootmgr}");
  if (!e) throw kNotFound;
  return *e;
}

// The entry an id names; {default} is the boot manager's default.
Entry& Resolve(Store& store, const std::wstring& word) {
  if (!IsId(word)) throw kInvalidCommand;
  std::wstring id = Lower(word);
  if (id == L"{default}") {
    const std::wstring* d = BootManager(store).Find(L"default");
    if (!d) throw kNotFound;
    id = *d;
  }
  Entry* e = store.Find(id);
  if (!e) throw kNotFound;
  return *e;
}

std::wstring Header(const std::wstring& type) {
  if (type == L"bootmgr") return L"Windows 启动管理器";
  if (type == L"osloader") return L"Windows 启动加载器";
  if (type == L"bootsector") return L"实模式启动扇区";
  if (type == L"device") return L"设备选项";
  return L"其他项";
}

// With /v bcdedit shows the ids of the well-known entries in full.
std::wstring ShownId(const std::wstring& id, bool full) {
  if (full && Lower(id) == L"{bootmgr}") return L"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
  if (full && Lower(id) == L"{ramdiskoptions}") return L"{ae5534e0-a924-466c-b836-758539a3ee3a}";
  return id;
}

std::wstring Listing(const Entry& e, bool full = false) {
  const std::wstring header = Header(e.type);
  int width = 0;
  for (wchar_t c : header) width += c < 0x80 ? 1 : 2;
  std::wstring text = L"\r\n" + header + L"\r\n" + std::wstring(static_cast<size_t>(width), L'-') + L"\r\n";
  // "标识符" takes six columns.
  text += L"标识符" + std::wstring(18, L' ') + ShownId(e.id, full) + L"\r\n";
  for (const auto& el : e.elements) {
    std::wstring name = el.first;
    if (name.size() < 24) name += std::wstring(24 - name.size(), L' ');
    text += name + el.second + L"\r\n";
  }
  return text;
}

// Takes `id` out of every list of ids and drops elements that name only it.
void RemoveReferences(Store& store, const std::wstring& id) {
  for (Entry& e : store.entries) {
    std::vector<std::pair<std::wstring, std::wstring>> kept;
    for (auto& el : e.elements) {
      std::vector<std::wstring> words = Words(el.second);
      const bool list = !words.empty() && std::all_of(words.begin(), words.end(), IsId);
      if (!list) {
        kept.push_back(el);
        continue;
      }
      words.erase(std::remove(words.begin(), words.end(), id), words.end());
      if (!words.empty()) kept.emplace_back(el.first, Join(words));
    }
    e.elements = kept;
  }
}

const std::wstring kDone = L"操作成功完成。\r\n";

// Runs one command on the store; returns what it prints.
std::wstring Run(Store& store, std::vector<std::wstring> args) {
  if (args.empty()) throw kInvalidCommand;
  const std::wstring command = Lower(args[0]);
  args.erase(args.begin());
  if (command == L"/create") {
    if (args.empty() || !IsId(args[0])) throw kInvalidCommand;
    const std::wstring id = Lower(args[0]);
    std::wstring description, application;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::wstring option = Lower(args[i]);
      if (i + 1 >= args.size()) throw kInvalidCommand;
      if (option == L"/d") {
        description = args[++i];
      } else if (option == L"/application") {
        application = Lower(args[++i]);
      } else {
        throw kInvalidCommand;
      }
    }
    if (store.Find(id)) throw Refusal{L"尝试创建指定项时出错。\r\n对象已存在。\r\n"};
    Entry e;
    e.id = id;
    if (!application.empty()) {
      if (application != L"osloader" && application != L"bootsector" && application != L"bootapp")
        throw kInvalidCommand;
      if (description.empty()) throw Refusal{L"必须使用 /d 选项指定新项的描述。\r\n"};
      e.type = application;
    } else if (IsGuidId(id)) {
      throw kInvalidCommand;  // a new GUID entry needs its application type
    } else {
      e.type = L"device";
    }
    if (!description.empty()) e.Set(L"description", description);
    store.entries.push_back(e);
    return L"已成功创建项 " + id + L"。\r\n";
  }
  if (command == L"/delete") {
    if (args.empty()) throw kInvalidCommand;
    bool force = false;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::wstring option = Lower(args[i]);
      if (option == L"/f") force = true;
      else if (option != L"/cleanup" && option != L"/nocleanup") throw kInvalidCommand;
    }
    const std::wstring id = Resolve(store, args[0]).id;
    if (!IsGuidId(id) && !force) throw Refusal{L"指定的标识符是已知标识符。\r\n必须指定 /f 才能删除已知标识符。\r\n"};
    store.entries.erase(std::remove_if(store.entries.begin(), store.entries.end(),
                                       [&](const Entry& e) { return e.id == id; }),
                        store.entries.end());
    RemoveReferences(store, id);
    return kDone;
  }
  if (command == L"/set") {
    if (args.size() < 3) throw kInvalidCommand;
    Entry& e = Resolve(store, args[0]);
    std::vector<std::wstring> rest(args.begin() + 2, args.end());
    e.Set(Lower(args[1]), Join(rest));
    return kDone;
  }
  if (command == L"/deletevalue") {
    if (args.size() != 2) throw kInvalidCommand;
    Entry& e = Resolve(store, args[0]);
    const std::wstring name = Lower(args[1]);
    if (!e.Find(name)) throw Refusal{L"尝试删除指定的数据元素时出错。\r\n找不到元素。\r\n"};
    e.Erase(name);
    return kDone;
  }
  if (command == L"/displayorder") {
    if (args.size() < 2) throw kInvalidCommand;
    const std::wstring how = Lower(args.back());
    args.pop_back();
    std::vector<std::wstring> ids;
    for (const std::wstring& a : args) ids.push_back(Resolve(store, a).id);
    Entry& mgr = BootManager(store);
    const std::wstring* current = mgr.Find(L"displayorder");
    std::vector<std::wstring> order = current ? Words(*current) : std::vector<std::wstring>();
    for (const std::wstring& id : ids) order.erase(std::remove(order.begin(), order.end(), id), order.end());
    if (how == L"/addlast") order.insert(order.end(), ids.begin(), ids.end());
    else if (how == L"/addfirst") order.insert(order.begin(), ids.begin(), ids.end());
    else if (how != L"/remove") throw kInvalidCommand;
    if (order.empty()) mgr.Erase(L"displayorder");
    else mgr.Set(L"displayorder", Join(order));
    return kDone;
  }
  if (command == L"/default") {
    if (args.size() != 1) throw kInvalidCommand;
    const std::wstring id = Resolve(store, args[0]).id;
    BootManager(store).Set(L"default", id);
    return kDone;
  }
  if (command == L"/timeout") {
    if (args.size() != 1 || args[0].empty() || !std::all_of(args[0].begin(), args[0].end(), iswdigit))
      throw kInvalidCommand;
    BootManager(store).Set(L"timeout", args[0]);
    return kDone;
  }
  if (command == L"/enum") {
    // /v: the well-known entries by their full ids (the others are shown
    // by their ids as stored either way).
    const bool full = !args.empty() && Lower(args.back()) == L"/v";
    if (full) args.pop_back();
    const std::wstring what = args.empty() ? L"active" : Lower(args[0]);
    std::wstring text;
    if (what == L"all") {
      for (const Entry& e : store.entries) text += Listing(e, full);
    } else if (what == L"active") {
      const Entry& mgr = BootManager(store);
      text += Listing(mgr);
      if (const std::wstring* order = mgr.Find(L"displayorder"))
        for (const std::wstring& id : Words(*order))
          if (const Entry* e = store.Find(id)) text += Listing(*e);
    } else {
      text += Listing(Resolve(store, args[0]));
    }
    return text;
  }
  throw kInvalidCommand;
}

void Print(HANDLE stream, const std::wstring& text) {
  const std::string bytes = fake_tool::ToCodePage(936, text);
  DWORD put = 0;
  WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
}

std::wstring Resolved(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2] = {};
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  return n && n < MAX_PATH * 2 ? std::wstring(full) : path;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  folder.erase(folder.find_last_of(L'\\') + 1);
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::wstring raw = fake_tool::ArgumentsAfterProgramName();

  // One run at a time: the log and the stores are read, changed and written whole.
  HANDLE lock = CreateMutexW(nullptr, FALSE, L"vardelo-fake-bcdedit");
  WaitForSingleObject(lock, 10000);
  fake_tool::WriteBytes(folder + L"fake_bcdedit.log",
                        fake_tool::ToCodePage(CP_UTF8, fake_tool::Escape(cwd) + L"\t" + fake_tool::Escape(raw) + L"\n"),
                        true);

  std::vector<std::wstring> args(argv + 1, argv + argc);
  std::wstring storePath = folder + L"fake_bcdedit.store";
  wchar_t shared[MAX_PATH] = {};
  const DWORD sharedChars = GetEnvironmentVariableW(L"VARDELO_FAKE_BCDEDIT_STORE", shared, MAX_PATH);
  if (sharedChars && sharedChars < MAX_PATH) storePath = shared;
  if (args.size() >= 2 && Lower(args[0]) == L"/store") {
    storePath = Resolved(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }

  int code = 0;
  Store store;
  if (!LoadStore(storePath, &store)) {
    Print(GetStdHandle(STD_ERROR_HANDLE), L"无法打开启动配置数据存储。\r\n系统找不到指定的文件。\r\n");
    code = 1;
  } else {
    bool refused = false;
    for (const std::wstring& f : store.fails)
      if (!f.empty() && raw.find(f) != std::wstring::npos) refused = true;
    try {
      if (refused) throw Refusal{L"操作失败。\r\n拒绝访问。\r\n"};
      const std::wstring out = Run(store, args);
      if (!SaveStore(storePath, store)) throw Refusal{L"无法写入启动配置数据存储。\r\n"};
      Print(GetStdHandle(STD_OUTPUT_HANDLE), out);
    } catch (const Refusal& r) {
      Print(GetStdHandle(STD_ERROR_HANDLE), r.message);
      code = 1;
    }
  }
  ReleaseMutex(lock);
  CloseHandle(lock);
  return code;
}
