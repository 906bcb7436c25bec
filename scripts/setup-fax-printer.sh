#!/usr/bin/env bash
# Sets up the fax printer for every application: the CUPS backend "telvane"
# and the print queue "Telvane Fax" that uses it. A document printed to the
# queue becomes a fax in the printing user's Telvane outgoing list, with the
# job options fax-number, recipient and subject (the job title is the
# default subject):
#
#   lp -d Telvane_Fax -o fax-number=5550100 -o recipient='Ann Example' report.pdf
#
# CUPS queue names cannot hold blanks: the queue is named Telvane_Fax and
# described as "Telvane Fax", the name print dialogs show.
#
# Usage (as root, or it asks for sudo):
#   scripts/setup-fax-printer.sh [BACKEND]   install (BACKEND: the built backend,
#                                            found in build/release or the install prefix)
#   scripts/setup-fax-printer.sh --remove    remove the queue and the backend
#
# The backend is installed owned by root with mode 0700, so that CUPS runs it
# as root; it takes on the printing user's rights before it touches any of
# that user's files. The queue is not shared: jobs come from this computer's
# own users only.
set -euo pipefail

queue=Telvane_Fax
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
if ! command -v lpadmin >/dev/null; then
  echo "CUPS is not installed (lpadmin is missing): install the packages cups and cups-client first" >&2
  exit 1
fi
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
target="$serverbin/backend/telvane"

if [ "${1:-}" = "--remove" ]; then
  lpadmin -x "$queue" 2>/dev/null || true
  rm -f "$target"
  echo "Removed the queue $queue and $target"
  exit 0
fi

backend=${1:-}
if [ -z "$backend" ]; then
  for candidate in "$here/build/release/tools/cups-backend/telvane" \
                   "$here/build/dev/tools/cups-backend/telvane" \
                   "$here/lib/telvane/telvane"; do
    if [ -x "$candidate" ]; then
      backend=$candidate
      break
    fi
  done
fi
if [ -z "$backend" ] || [ ! -x "$backend" ]; then
  echo "The telvane backend is not built yet: run 'make release' first, or name it" >&2
  exit 1
fi
ppd="$here/resources/cups/telvane-fax.ppd"
[ -f "$ppd" ] || ppd="$here/share/telvane/cups/telvane-fax.ppd"

install -o root -g root -m 0700 "$backend" "$target"
lpadmin -p "$queue" -D "Telvane Fax" -L "This computer" -E -v telvane:/ -P "$ppd" \
  -o printer-is-shared=false
echo "The print queue $queue (\"Telvane Fax\") is ready: what is printed to it appears in Telvane's outgoing list."
