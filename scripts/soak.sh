#!/bin/bash
# The soak: the main window (offscreen) receives COUNT faxes in one period of
# receive mode, called by the virtual fax line, and sends COUNT faxes from
# its outgoing list one after another through the send dialog on the
# virtual test line. Each window prints its resident memory (VmRSS) and its
# open file descriptors at the start, after every fax and at the end; this
# script prints them and the growth from the first fax to the last.
#
#   scripts/soak.sh [COUNT] [--build DIR]     (COUNT defaults to 50; a short
#                                             fax takes about 20 s a call)
#
# Both directions run at the same time, each on its own line and data folder.
set -u
cd "$(dirname "$0")/.."
build=$(pwd)/build/dev
count=50
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    [0-9]*) count=$1; shift ;;
    *) echo "usage: $0 [COUNT] [--build DIR]" >&2; exit 2 ;;
  esac
done
source scripts/reliability-programs.sh
work=$(mktemp -d /tmp/telvane-soak.XXXXXX)
mkdir -p "$work/receive" "$work/send"

printf 'A page of the soak\nline two\nline three\n' > "$work/page.txt"
"$fax" convert "$work/page.txt" -o "$work/page.apf" > /dev/null || exit 1
printf '%%!PS\n/Courier findfont 12 scalefont setfont 72 720 moveto (A page of the soak) show showpage\n' > "$work/page.ps"
gs -q -sDEVICE=tiffg3 -r204x196 -sPAPERSIZE=a4 -o "$work/page.tif" "$work/page.ps" || exit 1

started=$(date +%s)
"$line" --call "$work/page.tif" --calls "$count" --link "$work/receive/modem" > "$work/line.txt" 2>&1 &
linepid=$!
for _ in $(seq 50); do [ -e "$work/receive/modem" ] && break; sleep 0.1; done
"$driver" receive "$work/receive" "$work/receive/modem" "$work/receive.journal" "$count" > "$work/receive.txt" 2>&1 &
receivepid=$!
"$driver" send "$work/send" "$line" "$count" "$work/page.apf" > "$work/send.txt" 2>&1
sendrc=$?
wait "$receivepid"
receiverc=$?
kill -TERM "$linepid" 2> /dev/null
wait "$linepid" 2> /dev/null

# Prints the figures of one direction: start, after the first and the last
# fax, end, and the growth from the first fax to the end.
figures() {
  local name=$1 file=$2
  echo "$name:"
  grep -E '^(start|end|message)|^fax 1 |^fax '"$count"' ' "$file" | sed 's/^/  /'
  awk -v name="$name" '/^fax 1 /{for(i=1;i<=NF;i++){if($i=="rss")r1=$(i+1);if($i=="fds")f1=$(i+1)}}
       /^end /{for(i=1;i<=NF;i++){if($i=="rss")r2=$(i+1);if($i=="fds"){f2=$(i+1);sub(",","",f2)}}}
       END{if(r1&&r2)printf "  growth from the first fax to the end: %+d kB resident, %+d descriptors\n", r2-r1, f2-f1}' "$file"
}
figures "received in one period of receive mode" "$work/receive.txt"
figures "sent from the outgoing list" "$work/send.txt"
echo "faxes received: $(grep -c '^fax ' "$work/receive.txt"), far end's results: $(grep -c 'text="OK"' "$work/line.txt") OK"
echo "faxes sent: $(grep -c ' Sent ' "$work/send.txt"), stored by the far end: $(ls "$work/send/VirtualFax" | wc -l)"
echo "time: $(( $(date +%s) - started )) s; every figure in $work"
[ "$sendrc" = 0 ] && [ "$receiverc" = 0 ]
