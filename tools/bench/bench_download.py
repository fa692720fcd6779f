#!/usr/bin/env python3
"""Download benchmark: xldl.dll against one libcurl transfer under the same
Wine (curl_bench.exe, 512 KiB buffer) and against the machine's own curl.

Two rounds, each from the local test server:
  loopback  a large file as fast as loopback goes;
  paced     each connection paced to a fixed rate with a delay before each
            answer, as a distant or throttled server behaves; here the
            engine's several connections should show.
Then xldl.dll is stopped a few seconds into the loopback download (--stop-after)
and the time XL_StopTask takes is printed: a stop must not wait on work it
cannot interrupt. Prints throughput, peak memory, the ratios and the stop
times. Run it through
scripts/bench-download.sh, which prepares Wine and builds the programs.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SERVER = ROOT / "tools" / "testserver" / "server.py"
MB = 1_000_000


def win_path(p):
    return "Z:" + str(p).replace("/", "\\")


def timed(cmd):
    """Runs cmd under /usr/bin/time; returns (stdout, wall seconds, max RSS bytes)."""
    t0 = time.monotonic()
    r = subprocess.run(["/usr/bin/time", "-f", "@@ %M"] + cmd, capture_output=True, text=True)
    wall = time.monotonic() - t0
    rss = 0
    for line in r.stderr.splitlines():
        if line.startswith("@@ "):
            rss = int(line.split()[1]) * 1024
    if r.returncode != 0:
        sys.stderr.write("command failed (%d): %s\n%s\n" % (r.returncode, " ".join(cmd), r.stderr))
    return r.stdout, wall, rss


def report_fields(out):
    for line in out.splitlines():
        if line.startswith("bytes="):
            return dict(kv.split("=", 1) for kv in line.split())
    return {}


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            b = f.read(1 << 22)
            if not b:
                return h.hexdigest()
            h.update(b)


def run_round(title, base, query, size, bin_dir, work, verify):
    url = "%s/files/bench-%s?size=%d&seed=9%s" % (base, title, size, query)
    results = {}

    def engine():
        name = "engine-%s.bin" % title
        out, wall, rss = timed(["wine", str(bin_dir / "xldl_bench.exe"), url, win_path(work), name])
        f = report_fields(out)
        return work / name, float(f.get("seconds", wall)), rss, int(f.get("peak_working_set", 0)), f.get("ok") == "1"

    def wincurl():
        path = work / ("wincurl-%s.bin" % title)
        out, wall, rss = timed(["wine", str(bin_dir / "curl_bench.exe"), url, win_path(path)])
        f = report_fields(out)
        return path, float(f.get("seconds", wall)), rss, int(f.get("peak_working_set", 0)), f.get("ok") == "1"

    def native():
        path = work / ("curl-%s.bin" % title)
        out, wall, rss = timed(["curl", "-s", "-f", "-o", str(path), "-w", "%{time_total}", url])
        try:
            seconds = float(out.strip())
        except ValueError:
            seconds = wall
        return path, seconds, rss, 0, path.exists() and path.stat().st_size == size

    for label, fn in (("xldl.dll", engine), ("curl_bench.exe (Wine)", wincurl), ("curl (native)", native)):
        path, seconds, rss, peak_ws, ok = fn()
        if ok and verify and label == "xldl.dll":
            want = urllib.request.urlopen("%s/files-sha256?size=%d&seed=9" % (base, size)).read().decode()
            ok = sha256_file(path) == want
        results[label] = (size / seconds / MB if ok and seconds > 0 else 0.0, rss, peak_ws, ok)
        try:
            os.unlink(path)
        except OSError:
            pass
    return results


def stop_times(base, size, bin_dir, work, after_ms):
    """Stops xldl.dll's download after each of after_ms; returns [(after, stop ms, bytes)]."""
    url = "%s/files/bench-stop?size=%d&seed=9" % (base, size)
    out = []
    for after in after_ms:
        text, _, _ = timed(["wine", str(bin_dir / "xldl_bench.exe"), url, win_path(work), "engine-stop.bin",
                            str(after)])
        f = {}
        for line in text.splitlines():
            if line.startswith("stop_ms="):
                f = dict(kv.split("=", 1) for kv in line.split())
        out.append((after, float(f.get("stop_ms", "nan")), int(f.get("bytes", "0"))))
        try:  # there when the download ended before the stop
            os.unlink(work / "engine-stop.bin")
        except OSError:
            pass
    return out


def print_round(title, note, results):
    print("\n== %s: %s" % (title, note))
    print("%-24s %12s %16s %18s %s" % ("downloader", "MB/s", "max RSS (MiB)", "peak WS (MiB)", "ok"))
    for label, (rate, rss, ws, ok) in results.items():
        print("%-24s %12.1f %16.1f %18s %s" % (label, rate, rss / 2**20, "%.1f" % (ws / 2**20) if ws else "-",
                                              "yes" if ok else "NO"))
    e = results["xldl.dll"][0]
    for other in ("curl_bench.exe (Wine)", "curl (native)"):
        o = results[other][0]
        print("ratio xldl.dll / %-22s %6.2f" % (other, e / o if o else float("nan")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder of xldl_bench.exe, curl_bench.exe and xldl.dll")
    ap.add_argument("--work", required=True, help="scratch folder for the downloaded files")
    ap.add_argument("--size", type=int, default=1 << 30, help="loopback file size (bytes)")
    ap.add_argument("--paced-size", type=int, default=64 << 20, help="paced file size (bytes)")
    ap.add_argument("--rate", type=int, default=4 * MB, help="paced bytes per second per connection")
    ap.add_argument("--delay", type=int, default=50, help="paced delay before each answer (ms)")
    ap.add_argument("--stop-after", default="500,1500",
                    help="stop the loopback download after these milliseconds (comma-separated)")
    ap.add_argument("--no-verify", action="store_true")
    a = ap.parse_args()

    bin_dir = Path(a.bin)
    work = Path(a.work)
    work.mkdir(parents=True, exist_ok=True)
    port_file, pid_file = work / "server.port", work / "server.pid"
    subprocess.run([sys.executable, str(SERVER), "--daemon", "--port-file", str(port_file),
                    "--pid-file", str(pid_file)], check=True)
    try:
        base = "http://127.0.0.1:%s" % port_file.read_text().strip()
        loop = run_round("loopback", base, "", a.size, bin_dir, work, not a.no_verify)
        stops = stop_times(base, a.size, bin_dir, work, [int(x) for x in a.stop_after.split(",") if x])
        paced = run_round("paced", base, "&rate=%d&delay=%d" % (a.rate, a.delay), a.paced_size, bin_dir, work,
                          not a.no_verify)
    finally:
        subprocess.run([sys.executable, str(SERVER), "--stop", "--pid-file", str(pid_file)])
    print_round("loopback", "%d MiB from 127.0.0.1" % (a.size >> 20), loop)
    print_round("paced", "%d MiB, %.1f MB/s per connection, %d ms before each answer"
                % (a.paced_size >> 20, a.rate / MB, a.delay), paced)
    print("\n== stop: XL_StopTask during the %d MiB loopback download" % (a.size >> 20))
    for after, ms, done in stops:
        print("stopped after %5d ms, %7.1f MiB on disk: XL_StopTask took %8.1f ms" % (after, done / 2**20, ms))
    one = paced["curl_bench.exe (Wine)"][0]
    if one:
        print("paced: xldl.dll fetched %.1f x one connection" % (paced["xldl.dll"][0] / one))
    stopped = all(ms == ms for _, ms, _ in stops)  # nan: no figure
    return 0 if stopped and all(r[3] for r in list(loop.values()) + list(paced.values())) else 1


if __name__ == "__main__":
    sys.exit(main())
