#!/usr/bin/env bash
# Builds the libraries the Windows program links, statically, with MinGW-w64, from Debian's own
# source packages of the archive this machine uses. Each library is installed into a prefix of
# its own in the cache, named by the package's version and a hash of its recipe: a second run
# builds nothing. The prefixes are listed, one a line, in "$cache/prefixes" for the build.
#
#   scripts/windows/deps.sh [--update]     (--update: refresh the source lists first)
#
# The cache is ${VISTRELO_WINDOWS_DEPS:-~/.cache/vistrelo/windows-deps}. The system's apt
# configuration is never touched: the source list, lists and caches are the cache's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${VISTRELO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vistrelo/windows-deps}
jobs=${VISTRELO_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake
update=0
for arg in "$@"; do
  case $arg in
    --update) update=1 ;;
    *) echo "deps: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
# One run at a time per cache (two builds of a worktree, or two worktrees, may start it).
exec 9>"$cache/lock"
if ! flock -n 9; then
  echo "deps: waiting for another run on $cache"
  flock 9
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# ---------------------------------------------------------------------------------------------
# Private apt state: a deb-src twin of the machine's Debian entries, its own lists and caches.
apt_dir=$cache/apt
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
system_sources=/etc/apt/sources.list.d/debian.sources
if [[ -r $system_sources ]] && grep -q '^Types:.*\bdeb\b' "$system_sources"; then
  sed -E 's/^Types:.*$/Types: deb-src/' "$system_sources" >"$apt_dir/sources/debian.sources.new"
else
  cat >"$apt_dir/sources/debian.sources.new" <<'EOF'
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
if ! cmp -s "$apt_dir/sources/debian.sources.new" "$apt_dir/sources/debian.sources"; then
  mv "$apt_dir/sources/debian.sources.new" "$apt_dir/sources/debian.sources"
  update=1
else
  rm "$apt_dir/sources/debian.sources.new"
fi
apt_opts=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$apt_dir/sources"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Debug::NoLocking=1
)
# As root apt hands downloads to its _apt user, which cannot write into the cache folder.
if [[ $(id -u) -eq 0 ]]; then apt_opts+=(-o APT::Sandbox::User=root); fi
# The lists are refreshed when missing, asked for, or a day old.
if ((update)) || ! compgen -G "$apt_dir/lists/*_InRelease" >/dev/null ||
   [[ -n $(find "$apt_dir/lists" -maxdepth 1 -name '*_InRelease' -mmin +1440 -print -quit) ]]; then
  echo "deps: updating the source lists"
  if ! apt-get "${apt_opts[@]}" -qq update; then
    compgen -G "$apt_dir/lists/*_InRelease" >/dev/null || { echo "deps: no source lists" >&2; exit 1; }
    echo "deps: update failed; using the lists from the last update" >&2
  fi
fi

# The candidate version of a source package (from its .dsc's name: no epoch).
source_version() {
  local dsc
  dsc=$(apt-get "${apt_opts[@]}" -qq source --print-uris "$1" | awk '$2 ~ /\.dsc$/ { print $2; exit }')
  dsc=${dsc%.dsc}
  echo "${dsc#*_}"
}

# Downloads source package $1 at version $2 into the cache once.
fetch_source() {
  local pkg=$1 version=$2 store=$cache/sources/$1_$2
  [[ -f $store/.complete ]] && return 0
  rm -rf "$store"
  mkdir -p "$store"
  # The candidate of the lists, the version named (an epoch would not match a file name).
  (cd "$store" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg" >/dev/null)
  touch "$store/.complete"
  # Other versions of the package are of no more use.
  find "$cache/sources" -mindepth 1 -maxdepth 1 -name "${pkg}_*" ! -name "${pkg}_${version}" \
    -exec rm -rf {} +
}

# Unpacks the downloaded source package $1 at version $2 into folder $3.
unpack_source() {
  # apt checked the files against the signed lists; dpkg-source's own signature check has no
  # keyring here and only says so.
  if ! dpkg-source -q -x "$cache/sources/$1_$2"/*.dsc "$3" >/dev/null 2>"$3.err"; then
    cat "$3.err"
    return 1
  fi
  rm -f "$3.err"
}

# ---------------------------------------------------------------------------------------------
# Build helpers. Each recipe runs in its unpacked source folder with $out the prefix to fill.
prefixes=()
joined_prefixes() { local IFS=';'; echo "${prefixes[*]}"; }

cmake_build() { # cmake_build SOURCE_DIR [cache options...]: configure, build and install
  local src=$1
  shift
  cmake -S "$src" -B _build -G Ninja -Wno-dev --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVISTRELO_WINDOWS_PREFIX="$(joined_prefixes)" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    "$@" >/dev/null
  cmake --build _build -j "$jobs" >/dev/null
  cmake --install _build >/dev/null
}

licence() { # licence FILE...: the library's licence texts, shipped with the Windows program
  mkdir -p "$out/share/licences/$name"
  cp "$@" "$out/share/licences/$name/"
  cp debian/copyright "$out/share/licences/$name/debian-copyright"
}

# A pkg-config file for a library whose build does not write one usable from the cache.
write_pc() { # write_pc NAME VERSION LIBS [CFLAGS]
  mkdir -p "$out/lib/pkgconfig"
  cat >"$out/lib/pkgconfig/$1.pc" <<EOF
prefix=$out
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (static, for Windows)
Version: $2
Libs: -L\${libdir} $3
Cflags: -I\${includedir} ${4:-}
EOF
}

# ---------------------------------------------------------------------------------------------
# Recipes: build_<name>; the source package is given in the table at the end.

build_glfw() {
  cmake_build . -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF \
    -DGLFW_INSTALL=ON
  licence LICENSE.md
}

build_freetype() {
  cmake_build . -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  licence LICENSE.TXT docs/FTL.TXT
}

build_jpeg() {
  # Only the static TurboJPEG library, the program's API (it has the whole codec in it, with
  # the SIMD code): neither libjpeg on its own nor the command-line programs.
  cmake -S . -B _build -G Ninja -Wno-dev --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$out" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_ASM_NASM_COMPILER=nasm \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_SIMD=ON \
    -DREQUIRE_SIMD=ON -DWITH_JAVA=OFF >/dev/null
  cmake --build _build -j "$jobs" --target turbojpeg-static >/dev/null
  mkdir -p "$out/include" "$out/lib"
  cp turbojpeg.h "$out/include/"
  cp _build/libturbojpeg.a "$out/lib/"
  write_pc libturbojpeg "$(sed -n 's/^#define LIBJPEG_TURBO_VERSION *//p' _build/jconfig.h)" \
    -lturbojpeg
  licence LICENSE.md README.ijg
}

build_tbb() {
  # oneTBB warns that a static library is unsupported, but builds one: with MinGW nothing in
  # it needs its DLL. What it loads at run time when present (tbbmalloc, tbbbind) it does
  # without; the program uses the standard allocator. Its headers need no define for it.
  cmake_build . -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF \
    -DTBB_ENABLE_IPO=OFF -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON -DTBB_INSTALL_VARS=OFF
  licence LICENSE.txt third-party-programs.txt
}

build_stb() {
  # What the program and Debian's ImGui need: stb_image, stb_image_write and the rectangle
  # packer with the TrueType rasteriser, built as Debian's Makefile builds them.
  local cc=$triple-gcc-posix objs=() h
  for h in stb_image stb_image_write; do
    cp $h.h _$h.c
    $cc -O2 -fwrapv -DSTB_DEFINE -D${h^^}_IMPLEMENTATION -I. -c _$h.c -o _$h.o
    objs+=(_$h.o)
  done
  $cc -O2 -fwrapv -I. -c stb_rect_pack_truetype.c -o _rect_pack_truetype.o
  objs+=(_rect_pack_truetype.o)
  mkdir -p "$out/lib" "$out/include/stb"
  $triple-gcc-ar-posix rcs "$out/lib/libstb.a" "${objs[@]}"
  cp ./*.h "$out/include/stb/"
  write_pc stb 0.0 -lstb "-I\${includedir}/stb"
  licence LICENSE
}

build_imgui() {
  # Debian's Makefile, with the backends the program uses: GLFW and OpenGL 3, imgui_stdlib and
  # the FreeType builder in one static library; the rectangle packer and the TrueType
  # rasteriser come from stb.
  local cxx=$triple-g++-posix objs=() src cflags
  cflags="$(PKG_CONFIG_LIBDIR=$(pc_path) pkg-config --cflags freetype2 glfw3)"
  cflags+=" -I$(PKG_CONFIG_LIBDIR=$(pc_path) pkg-config --variable=includedir stb)"
  local srcs=(imgui.cpp imgui_demo.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
              misc/cpp/imgui_stdlib.cpp misc/freetype/imgui_freetype.cpp
              backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp)
  local pids=()
  for src in "${srcs[@]}"; do
    local obj=_obj/${src//\//_}.o
    mkdir -p _obj
    # shellcheck disable=SC2086
    $cxx -O2 -DNDEBUG -I. -Ibackends -DIMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION \
      '-DIMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>' \
      -DIMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION \
      '-DIMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>' \
      $cflags -c "$src" -o "$obj" &
    pids+=($!)
    objs+=("$obj")
    if ((${#pids[@]} >= jobs)); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  local pid
  for pid in "${pids[@]}"; do wait "$pid"; done
  mkdir -p "$out/lib" "$out/include/imgui/backends"
  $triple-gcc-ar-posix rcs "$out/lib/libimgui.a" "${objs[@]}"
  cp ./*.h misc/cpp/*.h misc/freetype/*.h "$out/include/imgui/"
  cp backends/*.h "$out/include/imgui/backends/"
  licence LICENSE.txt
}

build_gtest() {
  cmake_build . -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF \
    -Dgtest_build_samples=OFF -Dgmock_build_tests=OFF
  licence LICENSE
}

build_pugixml() {
  cmake_build . -DPUGIXML_BUILD_TESTS=OFF
  licence LICENSE.md
}

build_json() {
  cmake_build . -DJSON_BuildTests=OFF -DJSON_Install=ON -DJSON_MultipleHeaders=OFF
  licence LICENSE.MIT
}

build_httplib() {
  # The single header of the source package (Debian's own header is the split form whose body
  # lives in a Linux library). Without OpenSSL; on Windows it needs ws2_32.
  mkdir -p "$out/include"
  cp httplib.h "$out/include/"
  write_pc cpp-httplib "$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' httplib.h)" -lws2_32 \
    -DCPPHTTPLIB_USE_POLL
  licence LICENSE
}

build_icu() {
  # ICU's common library only (the program calls nothing of i18n). Cross-building ICU needs a
  # configured host build; its data tools are Debian's own (icu-devtools) when they are of the
  # same version, else built there. The data library holds only the character break rules
  # (the grapheme clusters of the naming variables), taken from the data archive the source
  # package ships; case mapping and character properties are compiled into common.
  local flags="-O2 -DNDEBUG -DU_CHARSET_IS_UTF8=1 -DU_USING_ICU_NAMESPACE=0"
  local conf=(--disable-tests --disable-samples --disable-extras --disable-icuio
              --disable-layoutex --disable-icu-config --disable-shared --enable-static)
  local host=$PWD/_host tools
  mkdir -p _host _cross
  (cd _host && ../source/configure "${conf[@]}" --with-data-packaging=archive >/dev/null &&
   make config/icucross.mk config/icucross.inc >/dev/null)
  if [[ $(dpkg-query -W -f '${Version}' icu-devtools 2>/dev/null) == "$version" ]]; then
    tools=/usr/sbin
  else
    (cd _host && make lib bin >/dev/null &&
     for dir in stubdata common i18n tools/toolutil tools/icupkg tools/genccode; do
       make -j "$jobs" -C $dir CFLAGS=-O1 CXXFLAGS=-O1 >/dev/null || exit 1
     done)
    tools=$host/bin
  fi
  (cd _cross && CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-gcc-ar-posix \
     RANLIB=$triple-gcc-ranlib-posix CFLAGS="$flags" CXXFLAGS="$flags" \
     ../source/configure "${conf[@]}" --host=$triple --with-cross-build="$host" \
     --disable-tools --with-data-packaging=static >/dev/null &&
   make lib bin >/dev/null && make -j "$jobs" -C common >/dev/null)

  # The break data: the root locale's break resource and the character rules. (gencmn, not
  # icupkg, packs them: icupkg refuses a package without the other rules root.res names.)
  local dat base
  dat=$(ls source/data/in/icudt*l.dat)
  base=$(basename "$dat" .dat)
  mkdir -p _data/tree/brkitr
  printf '%s\n' brkitr/root.res brkitr/char.brk >_data/items.txt
  "$tools/icupkg" -x _data/items.txt -d _data/tree "$dat"
  (cd _data/tree && "$tools/gencmn" -n "$base" -d .. 0 ../items.txt >/dev/null)
  # The symbol is named after the file: the common library looks for icudt<major>_dat.
  mv "_data/$base.dat" "_data/${base%l}.dat"
  "$tools/genccode" -q -d _data --skip-dll-export "_data/${base%l}.dat"
  $triple-gcc-posix -O2 -Isource/common -DU_STATIC_IMPLEMENTATION -c "_data/${base%l}_dat.c" \
    -o _data/data.o

  mkdir -p "$out/lib" "$out/include"
  cp _cross/lib/libsicuuc.a "$out/lib/"
  $triple-gcc-ar-posix rcs "$out/lib/libsicudt.a" _data/data.o
  cp -r source/common/unicode "$out/include/"
  licence LICENSE
}

pc_path() { local p s=""; for p in "${prefixes[@]}"; do s+="${s:+:}$p/lib/pkgconfig:$p/share/pkgconfig"; done; echo "$s"; }

# ---------------------------------------------------------------------------------------------
# name, source package, the libraries its recipe builds on (their keys enter its own), longest
# build first: the builds run side by side, each started once those it builds on are done.
libraries=(
  "icu icu"
  "tbb onetbb"
  "jpeg libjpeg-turbo"
  "freetype freetype"
  "gtest googletest"
  "glfw glfw3"
  "stb libstb"
  "imgui imgui glfw freetype stb"
  "pugixml pugixml"
  "json nlohmann-json3"
  "httplib cpp-httplib"
)
# Builds at once: their configure steps run on one processor each, so a few side by side keep
# every processor busy.
parallel=${VISTRELO_DEPS_PARALLEL:-3}

# One library's build, in the background: unpack, run the recipe with only the prefixes of
# the libraries it builds on, mark the prefix complete. Prints its time; its log stays in
# build/<name>.log.
build_library() {
  local start dir=$cache/build/$name
  start=$(now)
  rm -rf "$out" "$dir"
  mkdir -p "$dir" "$out"
  unpack_source "$pkg" "$version" "$dir/src"
  (cd "$dir/src" && set -x && "build_$name") >"$cache/build/$name.log" 2>&1
  touch "$out/.complete"
  rm -rf "$dir"
  printf 'deps: %-9s %-36s built in %s\n' "$name" "$pkg $version" "$(elapsed "$start")"
}

main() {
  # What every recipe shares: the helpers, the toolchain file and the compilers' versions.
  local common_recipe
  common_recipe=$(declare -f cmake_build licence write_pc pc_path
                  cat "$toolchain"
                  $triple-g++-posix --version | head -1; nasm -v; cmake --version | head -1)
  declare -A keys outs versions packages needs
  local order=() all_prefixes=() entry name pkg deps version d dep_keys hash key out
  local total_start
  total_start=$(now)
  for entry in "${libraries[@]}"; do
    read -r name pkg deps <<<"$entry"
    version=$(source_version "$pkg")
    [[ -n $version ]] || { echo "deps: no source package '$pkg'" >&2; exit 1; }
    dep_keys=""
    for d in $deps; do dep_keys+="${keys[$d]} "; done
    hash=$( { echo "$common_recipe"; declare -f "build_$name"; echo "$dep_keys"; } |
            sha256sum | cut -c1-12)
    key=$version-$hash
    keys[$name]=$key
    out=$cache/lib/$name/$key
    outs[$name]=$out versions[$name]=$version packages[$name]=$pkg needs[$name]=$deps
    all_prefixes+=("$out")
    if [[ -f $out/.complete ]]; then
      printf 'deps: %-9s %-36s cached\n' "$name" "$pkg $version"
    else
      fetch_source "$pkg" "$version"
      order+=("$name")
    fi
    # Builds of other versions or recipes of the library are of no more use.
    mkdir -p "$cache/lib/$name"
    find "$cache/lib/$name" -mindepth 1 -maxdepth 1 ! -name "$key" -exec rm -rf {} +
  done

  # Start what is ready, up to $parallel at once; a finished build may make others ready.
  declare -A running=()
  local waiting=("${order[@]}") failed=0 pid next ready
  while ((${#waiting[@]} || ${#running[@]})); do
    next=()
    for name in "${waiting[@]}"; do
      ready=1
      for d in ${needs[$name]}; do [[ -f ${outs[$d]}/.complete ]] || ready=0; done
      if ((ready && !failed && ${#running[@]} < parallel)); then
        prefixes=()
        for d in ${needs[$name]}; do prefixes+=("${outs[$d]}"); done
        out=${outs[$name]} pkg=${packages[$name]} version=${versions[$name]}
        # In the background, so that a failing command of the recipe ends it (errexit does
        # not hold in a condition).
        build_library &
        running[$!]=$name
      elif ((!failed)); then
        next+=("$name")
      fi
    done
    waiting=("${next[@]+"${next[@]}"}")
    ((${#running[@]})) || break
    pid=""
    if ! wait -n -p pid "${!running[@]}"; then
      name=${running[$pid]}
      echo "deps: $name failed; the end of build/$name.log:" >&2
      tail -n 40 "$cache/build/$name.log" >&2
      failed=1
      waiting=()
    fi
    unset "running[$pid]"
  done
  ((!failed)) || exit 1

  printf '%s\n' "${all_prefixes[@]}" >"$cache/prefixes"
  if ((${#order[@]})); then
    echo "deps: ${#order[@]} built, total $(elapsed "$total_start")"
  else
    echo "deps: warm, nothing rebuilt ($(elapsed "$total_start"))"
  fi
}

# Read whole before it runs: an edit of this file during a build does not reach the build.
main "$@"; exit $?
