# Qt for Windows, cross-built once from Debian's own qt6-base source package
# and kept in a cache outside the clone. Sourced by scripts/windows.
# shellcheck shell=bash

QT_DEB_VERSION="6.4.2+dfsg-10"
QT_VERSION="6.4.2"
QT_CACHE_ROOT="${TA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/terminal-aktarim}"

# What goes into Qt's build. Changing any of it (or this file) makes a new
# cache entry.
QT_CONFIGURE=(
    -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    # Core, Gui, Widgets, Network and Test are all the program and its tests use.
    -DFEATURE_sql=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_opengl=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_openssl=OFF
    -DFEATURE_jpeg=OFF
    # Debian's source leaves out Qt's 3rdparty/wintab (its licence), which the
    # Windows plugin's tablet support includes; the program has no use for
    # tablets, so tablet events are off (no patch to Qt needed for that).
    -DFEATURE_tabletevent=OFF
)

# Debian's security fixes for 6.4.2 are applied; its other patches are about
# Debian's own Linux builds and are left out.
QT_DEBIAN_PATCHES=(cve-2023-32762.diff cve-2023-32763.diff cve-2023-33285.diff cve-2023-24607.patch)

qt_cache_key() {
    {
        echo "$QT_DEB_VERSION"
        printf '%s\n' "${QT_CONFIGURE[@]}" "${QT_DEBIAN_PATCHES[@]}"
        cat "$ROOT/cmake/mingw-w64-x86_64.cmake"
        find "$ROOT/scripts/windows.d/qt-patches" -type f -name '*.patch' 2>/dev/null | sort | xargs -r cat
    } | sha256sum | cut -c1-12
}

# qt_prefix: where this Qt is (or will be) installed.
qt_prefix() { echo "$QT_CACHE_ROOT/qt-$QT_VERSION-mingw64-$(qt_cache_key)"; }

# qt_apt_sources STATE: the machine's own package sources (those apt is
# configured with: /etc/apt/sources.list, and the .list and deb822 .sources
# files of /etc/apt/sources.list.d) as source entries (deb-src) in the private
# apt state STATE, so no address is written here and the machine's own
# configuration stays as it was.
qt_apt_sources() {
    local state="$1" f
    mkdir -p "$state/sources.list.d" "$state/lists/partial"
    : >"$state/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$state/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed -E 's/^Types:.*/Types: deb-src/I' "$f" >"$state/sources.list.d/$(basename "$f")"
    done
    if ! grep -qs . "$state/sources.list" && ! grep -qsi '^Types:' "$state/sources.list.d"/*.sources; then
        echo "no package sources configured in /etc/apt: cannot fetch Qt's source" >&2
        return 1
    fi
}

# qt_fetch_source DIR PACKAGE=VERSION: downloads that source package into DIR
# through a private apt state (DIR/apt) made from the machine's sources.
qt_fetch_source() {
    local dir="$1" package="$2" state="$1/apt"
    qt_apt_sources "$state" || return 1
    local opts=(-o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts="$state/sources.list.d"
                -o Dir::State::Lists="$state/lists" -o APT::Sandbox::User=root)
    # A source that offers no deb-src indexes (a third party's) only warns here.
    apt-get "${opts[@]}" update -qq || true
    (cd "$dir" && apt-get "${opts[@]}" source --download-only -qq "$package")
}

# ensure_qt: builds Qt for Windows unless the cache has it; prints nothing
# but progress lines; sets QT_WIN_PREFIX.
ensure_qt() {
    QT_WIN_PREFIX="$(qt_prefix)"
    if [ -f "$QT_WIN_PREFIX/.complete" ]; then
        echo "Qt $QT_VERSION for Windows: cached in $QT_WIN_PREFIX"
        return 0
    fi
    local work="$QT_CACHE_ROOT/work-$(qt_cache_key)"
    rm -rf "$work" "$QT_WIN_PREFIX"
    mkdir -p "$work"
    echo "Qt $QT_VERSION for Windows: fetching Debian's qt6-base source"
    qt_fetch_source "$work" "qt6-base=$QT_DEB_VERSION"
    tar -C "$work" -xf "$work"/qt6-base_*.orig.tar.xz
    tar -C "$work" -xf "$work"/qt6-base_*.debian.tar.xz
    local src="$work/qtbase-everywhere-src-$QT_VERSION" p
    for p in "${QT_DEBIAN_PATCHES[@]}"; do
        patch -d "$src" -p1 -s <"$work/debian/patches/$p"
    done
    for p in "$ROOT"/scripts/windows.d/qt-patches/*.patch; do
        [ -f "$p" ] && patch -d "$src" -p1 -s <"$p"
    done
    echo "Qt $QT_VERSION for Windows: building (about 15 minutes on 2 cores), log $work/build.log"
    if ! { cmake -S "$src" -B "$work/build" "${QT_CONFIGURE[@]}" \
                 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
                 -DCMAKE_INSTALL_PREFIX="$QT_WIN_PREFIX" \
           && cmake --build "$work/build" -j "$JOBS" \
           && cmake --install "$work/build"; } >"$work/build.log" 2>&1; then
        tail -30 "$work/build.log"
        echo "Qt for Windows failed to build; the whole log is $work/build.log" >&2
        return 1
    fi
    touch "$QT_WIN_PREFIX/.complete"
    rm -rf "$work"
}
