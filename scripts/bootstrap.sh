#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing Vardelo:
#   1. the Debian packages (MinGW-w64, Wine, Xvfb, fonts, build tools);
#   2. the Windows libraries (OpenSSL, libcurl, jsoncpp, Boost, GoogleTest),
#      built as static i686 MinGW libraries from Debian's source packages into
#      a prefix outside the checkout, keyed by their versions.
# A second run finds everything in place and does nothing.
# Prints the dependency prefix on its last line of standard output.
set -euo pipefail
exec 3>&1 1>&2   # everything but the final answer goes to standard error

deps_root=${VARDELO_DEPS_ROOT:-/opt/vardelo-deps}
# Runs at once (checkouts built side by side) share the packages and the work folder: one waits
# for the other, then finds its work done.
mkdir -p "$deps_root"
exec 9>"$deps_root/.bootstrap.lock"
flock 9

here=$(cd "$(dirname "$0")/.." && pwd)
recipe=4            # bump when the way a library is built changes
jobs=$(nproc)
triple=i686-w64-mingw32

log() { printf '[bootstrap] %s\n' "$*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32 wine64 xvfb xauth x11-utils imagemagick locales fonts-wqy-microhei fonts-wine
  dpkg-dev cmake ninja-build make perl patch xz-utils ca-certificates
  python3 python3-cryptography googletest g++ git 7zip xorriso
)

# ---- 1. Debian packages -------------------------------------------------------
have_src_lists() { grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null; }
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386 || ! have_src_lists || [ ${#missing[@]} -gt 0 ]; then
  log "installing Debian packages: ${missing[*]:-(sources only)}"
  as_root dpkg --add-architecture i386
  if ! have_src_lists; then
    as_root tee /etc/apt/sources.list.d/vardelo-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

# zh_CN.UTF-8 gives Wine the ANSI code page 936.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  log "generating the zh_CN.UTF-8 locale"
  as_root localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# ---- 2. Windows libraries -----------------------------------------------------
src_versions() {  # versions of a Debian source package, newest first, on one line
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -Vr | tr '\n' ' '
}
v_openssl=$(src_versions openssl)
v_curl=$(src_versions curl)
v_jsoncpp=$(src_versions libjsoncpp)
v_boost=$(src_versions boost1.81)
v_gtest=$(dpkg-query -W -f='${Version}' googletest)
for v in v_openssl v_curl v_jsoncpp v_boost v_gtest; do
  [ -n "${!v}" ] || { log "cannot tell the version of ${v#v_}"; exit 1; }
done
key=$(printf '%s\n' "$recipe" "$v_openssl" "$v_curl" "$v_jsoncpp" "$v_boost" "$v_gtest" \
      "$(${triple}-g++-posix -dumpversion)" | sha1sum | cut -c1-12)
prefix="$deps_root/$key"
work="$deps_root/work"
toolchain="$here/cmake/mingw-i686.cmake"
export VARDELO_DEPS="$prefix"

done_mark() { [ -f "$prefix/.done-$1" ]; }
mark() { touch "$prefix/.done-$1"; }

fetch_source() {  # $1 source package; extracts it into $work/$1 and prints the folder
  # The newest version first; a mirror may lag behind its index, so older ones follow.
  local pkg=$1 d="$work/$1" v
  for v in $(src_versions "$pkg"); do
    rm -rf "$d"; mkdir -p "$d"; chmod 777 "$d"
    if (cd "$d" && apt-get source --download-only -q "$pkg=$v" >&2); then
      log "$pkg $v"
      (cd "$d" && dpkg-source -x ./*.dsc src >&2)
      printf '%s\n' "$d/src"
      return 0
    fi
  done
  log "no version of $pkg could be downloaded"; return 1
}

cmake_lib() {  # $1 source folder, rest: cmake options
  local s=$1; shift
  cmake -S "$s" -B "$s/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" >&2
  cmake --build "$s/_build" -j "$jobs" >&2
  cmake --install "$s/_build" >&2
}

mkdir -p "$prefix" "$work"

build_openssl() {
  local s; s=$(fetch_source openssl)
  # Debian's pic.patch adds ELF-only assembly that the PE assembler rejects.
  (cd "$s" && patch -R -p1 < debian/patches/pic.patch >&2)
  (cd "$s" && ./Configure mingw no-shared no-tests --prefix="$prefix" --libdir=lib \
      CC=${triple}-gcc-posix AR=${triple}-ar RANLIB=${triple}-ranlib RC=${triple}-windres >&2 \
    && make -j "$jobs" build_libs >&2 && make install_dev >&2)
}

build_curl() {
  local s; s=$(fetch_source curl)
  cmake_lib "$s" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DHTTP_ONLY=ON \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF
}

build_jsoncpp() {
  local s; s=$(fetch_source libjsoncpp)
  cmake_lib "$s" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF
}

build_boost() {
  local s; s=$(fetch_source boost1.81)
  # The source lacks the generated parser of b2, so Debian's ready b2 builds it.
  local t="$work/boost-tools"
  rm -rf "$t"; mkdir -p "$t"
  (cd "$t" && apt-get download -q libboost1.81-tools-dev >&2 && dpkg-deb -x ./*.deb root)
  local b2; b2=$(find "$t/root" -type f -name b2 -perm -u+x | head -n 1)
  [ -n "$b2" ] || b2=$(find "$t/root" -type f -name bjam | head -n 1)
  cat > "$s/user-config.jam" <<EOF
using gcc : mingw : ${triple}-g++-posix : <archiver>${triple}-ar <ranlib>${triple}-ranlib <rc>${triple}-windres ;
EOF
  (cd "$s" && "$b2" --user-config="$s/user-config.jam" -j "$jobs" -d0 \
      toolset=gcc-mingw target-os=windows architecture=x86 address-model=32 \
      threading=multi link=static runtime-link=static variant=release \
      --layout=system --with-filesystem --with-system --with-atomic --prefix="$prefix" install >&2)
}

build_gtest() {
  local s="$work/googletest"
  rm -rf "$s"; cp -r /usr/src/googletest "$s"
  cmake_lib "$s" -DBUILD_SHARED_LIBS=OFF -Dgtest_force_shared_crt=OFF -DINSTALL_GTEST=ON
}

for lib in openssl curl jsoncpp boost gtest; do
  if ! done_mark "$lib"; then
    log "building $lib for $triple into $prefix"
    "build_$lib"
    mark "$lib"
  fi
done
rm -rf "$work"
printf '%s\n' "$prefix" >&3
