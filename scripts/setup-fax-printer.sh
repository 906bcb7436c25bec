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
#   setup-fax-printer.sh [BACKEND]   install (BACKEND: the built backend; by default
#                                    the one beside this script when installed, in
#                                    <prefix>/lib/telvane, else build/release's)
#   setup-fax-printer.sh --remove    remove the queue and the backend
# Installed, it is <prefix>/lib/telvane/setup-fax-printer.sh; in the source
# tree scripts/setup-fax-printer.sh.
#
# The backend is installed owned by root with mode 0700, so that CUPS runs it
# as root; it takes on the printing user's rights before it touches any of
# that user's files. The queue is not shared: jobs come from this computer's
# own users only.
set -euo pipefail

queue=Telvane_Fax
self=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
here=$(dirname "$self")

case "${1:-}" in
  --help|-h)
    sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'
    exit 0 ;;
esac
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
  for candidate in "$self/telvane" \
                   "$here/build/release/tools/cups-backend/telvane" \
                   "$here/build/dev/tools/cups-backend/telvane"; do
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
# Installed: <prefix>/share/telvane/cups; in the source tree: resources/cups.
ppd="$(dirname "$here")/share/telvane/cups/telvane-fax.ppd"
[ -f "$ppd" ] || ppd="$here/resources/cups/telvane-fax.ppd"
if [ ! -f "$ppd" ]; then
  echo "The printer description telvane-fax.ppd was not found" >&2
  exit 1
fi

install -o root -g root -m 0700 "$backend" "$target"
lpadmin -p "$queue" -D "Telvane Fax" -L "This computer" -E -v telvane:/ -P "$ppd" \
  -o printer-is-shared=false
echo "The print queue $queue (\"Telvane Fax\") is ready: what is printed to it appears in Telvane's outgoing list."
