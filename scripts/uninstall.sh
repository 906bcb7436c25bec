#!/usr/bin/env bash
# Removes what scripts/install.sh installed into PREFIX (below $DESTDIR when
# set): every file of its list PREFIX/share/telvane/installed-files, then the
# folders the install made, each only when nothing else lies in it. Files
# the user made there (the data folder is elsewhere) are left alone.
#
# Usage: scripts/uninstall.sh [PREFIX]     (PREFIX: /usr/local)
set -euo pipefail

prefix=${1:-/usr/local}
prefix=${prefix%/}
destdir=${DESTDIR:-}
list="$destdir$prefix/share/telvane/installed-files"
if [ ! -f "$list" ]; then
  echo "uninstall: Telvane is not installed in $destdir$prefix ($list is missing)" >&2
  exit 1
fi

# A listed path is taken only when it is absolute and has no ".." step.
plain() {
  case "$1" in
    /*) ;;
    *) return 1 ;;
  esac
  case "/$1/" in
    */../*) return 1 ;;
  esac
}

folders=()
while IFS= read -r line; do
  kind=${line%% *}
  path=${line#* }
  plain "$path" || continue
  case "$kind" in
    f) case "$path" in "$prefix"/*) rm -f -- "$destdir$path" ;; esac ;;
    d) folders+=("$path") ;;
  esac
done < <(grep -v '^#' "$list")

# Deepest first, so that a folder is empty when its turn comes.
printf '%s\n' "${folders[@]}" | sort -r | while IFS= read -r dir; do
  [ -n "$dir" ] && rmdir -- "$destdir$dir" 2>/dev/null || true
done
echo "Telvane is removed from $destdir$prefix."
