# Sourced by the build scripts after `root` is set. ccache (the build's
# compiler launcher) hashes paths relative to the tree's root and not the
# build directory, so a fresh clone elsewhere on this machine (CI's) reuses
# the objects compiled here for the same sources and flags.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
