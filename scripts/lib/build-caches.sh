# Sourced by scripts/run and scripts/test: the compiler cache, npm's cache
# and the page's builds live outside the clone, so that a fresh clone on the
# same machine (CI's) compiles only what changed since the last build there.
# A cold machine still builds everything.
#
# As root (CI) they are under /var/cache/vantrel-ci; otherwise under the
# user's own cache folder. VANTREL_CACHE_ROOT names another place.
# Call before the XDG folders are pointed elsewhere.

vantrel_cache_root() {
    if [ -n "${VANTREL_CACHE_ROOT:-}" ]; then
        echo "$VANTREL_CACHE_ROOT"
    elif [ "$(id -u)" -eq 0 ]; then
        echo /var/cache/vantrel-ci
    else
        echo "${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-build"
    fi
}

use_build_caches() {
    local root
    root=$(vantrel_cache_root)
    mkdir -p "$root/ccache" "$root/npm" "$root/web-dist"
    export CCACHE_DIR=$root/ccache
    # Bounded: ccache evicts the oldest entries past this size.
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
    # Paths inside the clone are hashed relative to it, and the working
    # folder not at all, so that two clones in different folders share
    # entries. The precompiled headers need the two sloppiness flags.
    export CCACHE_BASEDIR=$PWD
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    export npm_config_cache=$root/npm
    # Builds of the page, by the SHA-256 of their inputs (tools/web_build.cmake).
    export VANTREL_WEB_CACHE=$root/web-dist
}
