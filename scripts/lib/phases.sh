# Sourced by the build and test scripts. `phase NAME COMMAND...` runs COMMAND and prints one line
# with its wall time ("phase NAME: 3m07s"), and appends it to $BRIMLET_PHASE_LOG when that is set
# (.ci/run prints the whole table at its end). A failing command still prints its line.
phase() {
  local name="$1" start status=0 errexit=""
  shift
  start=$(date +%s)
  # In a subshell with errexit on, outside any test: a function's failing step ends it and fails
  # the phase. (Run as `"$@" || status=$?`, bash ignores errexit in the whole function, and only
  # its last command's status would count.)
  [[ $- != *e* ]] || errexit=1
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  [ -z "$errexit" ] || set -e
  local line
  line=$(printf 'phase %-20s %3dm%02ds%s' "$name:" $((($(date +%s) - start) / 60)) \
    $((($(date +%s) - start) % 60)) "$([ "$status" -eq 0 ] || echo " (failed, status $status)")")
  echo "$line"
  [ -z "${BRIMLET_PHASE_LOG:-}" ] || echo "$line" >>"$BRIMLET_PHASE_LOG"
  return "$status"
}

# How many compilers and tests run at once: one per processor, but no more than the memory allows
# (a compile of the larger sources takes up to about 2 GB). JOBS overrides it.
brimlet_jobs() {
  if [ -n "${JOBS:-}" ]; then
    echo "$JOBS"
    return
  fi
  local cores mem_kb by_memory
  cores=$(nproc)
  mem_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || echo 0)
  by_memory=$((mem_kb / (2 * 1024 * 1024)))
  ((by_memory >= 1)) || by_memory=1
  echo $((cores < by_memory ? cores : by_memory))
}

# The compiler cache, when installed: a clone in another folder hits what an earlier build of the
# same sources left (paths below the clone are hashed relative to it, not with the folder's name).
brimlet_compiler_cache() {
  command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR=1
  # Not the depend mode: a batched build's sources name their files by absolute path, so only the
  # preprocessor's output is the same in another folder (line markers made relative by ccache, and
  # __FILE__ by the build's -fmacro-prefix-map).
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  # Two whole builds need more room than ccache's first default of 5 GB.
  if [ -z "${CCACHE_MAXSIZE:-}" ] && [ "$(ccache -k max_size 2>/dev/null)" = "5.0G" ]; then
    export CCACHE_MAXSIZE=20G
  fi
}
