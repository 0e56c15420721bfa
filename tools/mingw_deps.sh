# Sourced by the tools/build_mingw_*.sh scripts: what each build of a
# Debian source package for mingw-w64 does alike. Each script installs
# into PREFIX (its first argument, default build/mingw-deps) and does
# nothing when PREFIX already holds what this version of it built.

# mingw_dep_begin NAME LIBRARY PREFIX: sets root, prefix, recipe and stamp;
# ends the script at once when PREFIX/lib/LIBRARY is there and was built by
# this recipe (the calling script and this file: a changed one builds
# afresh); else waits for any other build of NAME to end.
mingw_dep_begin() {
  dep_name=$1 dep_library=$2
  root=$(cd "$(dirname "$0")/.." && pwd)
  prefix=${3:-$root/build/mingw-deps}
  mkdir -p "$prefix"
  prefix=$(cd "$prefix" && pwd)
  recipe=$(cat "$0" "${BASH_SOURCE[0]}" | sha256sum | cut -d' ' -f1)
  stamp=$prefix/.$dep_name-recipe
  mingw_dep_built && exit 0
  # Two configures at once (two presets, or a re-run) wait for one build.
  exec 9>"$prefix.$dep_name.lock"
  flock 9
  mingw_dep_built && exit 0
  return 0
}

mingw_dep_built() {
  [ -f "$prefix/lib/$dep_library" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ]
}

# mingw_dep_fetch PACKAGE: Debian's source of PACKAGE into a scratch folder,
# work, removed on exit; source_dir is its tree. From here on, fail WHY
# ends the script with the end of the build's log.
mingw_dep_fetch() {
  local package=$1
  # grep reads to the end: one that stops at the first match leaves
  # apt-cache to die of SIGPIPE, which pipefail takes for no entries.
  if ! apt-cache showsrc "$package" 2>/dev/null | grep '^Package:' >/dev/null; then
    echo "apt has no deb-src entries for $package (tools/build_mingw_libarchive.sh adds them)" >&2
    exit 1
  fi
  # apt fetches as the _apt user, who must be able to read the folder.
  work=$(mktemp -d "${TMPDIR:-/tmp}/tamrel-$dep_name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  log=$prefix/$dep_name-build.log
  (cd "$work" && apt-get source -qq "$package") >"$log" 2>&1 || fail "apt-get source $package failed"
  source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
  [ -n "$source_dir" ] || fail "apt-get source $package gave no source tree"
}

fail() {
  echo "$1 (the end of $log follows)" >&2
  tail -n 30 "$log" >&2
  exit 1
}

# mingw_dep_install BUILT: the library made, as PREFIX/lib/LIBRARY, and the
# stamp. It goes in last and whole, so that a build cut short never looks
# finished; the headers and notes are to be in place before.
mingw_dep_install() {
  mkdir -p "$prefix/lib"
  cp "$1" "$prefix/lib/$dep_library.part"
  mv "$prefix/lib/$dep_library.part" "$prefix/lib/$dep_library"
  echo "$recipe" >"$stamp"
}
