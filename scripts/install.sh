#!/usr/bin/env bash
# Installs a built tree into PREFIX (below $DESTDIR when that is set):
#   bin/                    telvane, telvane-fax, telvane-line, telvane-print,
#                           telvane-cover-template
#   lib/telvane/            the CUPS backend "telvane" and setup-fax-printer.sh
#   share/telvane/          help pages, cover templates (Covers), the PPD (cups)
#   share/applications/     telvane.desktop
#   share/icons/hicolor/    the program's icon at every size
#   share/man/man1/         the manual pages
# and writes the list of what it added, with the folders it made, to
# PREFIX/share/telvane/installed-files, from which scripts/uninstall.sh takes
# exactly that away again.
#
# Usage: scripts/install.sh BUILD_FOLDER [PREFIX]     (PREFIX: /usr/local)
set -euo pipefail

build=${1:?usage: install.sh BUILD_FOLDER [PREFIX]}
prefix=${2:-/usr/local}
destdir=${DESTDIR:-}
case "$prefix" in
  /*) ;;
  *) echo "install: PREFIX must be an absolute path, not $prefix" >&2; exit 2 ;;
esac
prefix=${prefix%/}
if [ ! -f "$build/cmake_install.cmake" ] || [ ! -x "$build/app/telvane" ]; then
  echo "install: $build holds no built program: run 'make release' first" >&2
  exit 1
fi
list="share/telvane/installed-files"

# What the install brings, learnt from an install into an empty folder.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
# The folders that do not exist yet are the install's own.
made=()
while IFS= read -r dir; do
  path=${dir#"$stage"}
  [ -e "$destdir$path" ] || made+=("$path")
done < <(find "$stage" -mindepth 1 -type d | sort)

DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix"
{
  echo "# Telvane's files: written by its install, read by scripts/uninstall.sh"
  (cd "$stage" && find . -mindepth 1 ! -type d | sed 's|^\.||' | sort) | sed 's/^/f /'
  echo "f $prefix/$list"
  for dir in "${made[@]}"; do echo "d $dir"; done
} > "$destdir$prefix/$list"
echo "Telvane is installed in $destdir$prefix; 'make uninstall PREFIX=$prefix' removes it."
