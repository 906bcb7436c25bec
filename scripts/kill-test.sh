#!/bin/bash
# Kills the program at random moments of its work on the fax store and checks
# what is left each time: the tables open and every tag agrees with its rows,
# no row that was posted before the kill is lost, and no fax file that was
# cut short is listed as a whole one.
#
#   scripts/kill-test.sh [--list N] [--intake N] [--rebuild N] [--create N] [--receive N]
#                        [--rows N] [--build DIR] [--keep]
#
#   list     clone, delete, archive and edit of outgoing rows (the main window)
#   intake   printed faxes (APF + .JFD) taken into outgoing rows (the main window)
#   rebuild  telvane-fax table rebuild on an outgoing table of 20000 rows (--rows)
#   create   the first creation of the outgoing tags when the table is opened
#            without its index file
#   receive  a reception on the virtual fax line into the incoming list (the
#            main window in receive mode; real time, about 20 s a call)
#
# The defaults make a thousand runs: 300 list, 300 intake, 200 rebuild,
# 100 create, 100 receive. Each kind runs in its own data folder and
# carries on from what the previous kill left. A run whose check fails keeps
# a copy of its data folder (fault-KIND-RUN) in the work folder, which is
# printed at the end. The build is build/dev unless --build names another
# (it needs telvane-fax, telvane-line and tests/app/reliability/store_driver).
set -u
cd "$(dirname "$0")/.."
source=$(pwd)
build=$source/build/dev
declare -A runs=([list]=300 [intake]=300 [rebuild]=200 [create]=100 [receive]=100)
keep=0
rows=20000
while [ $# -gt 0 ]; do
  case "$1" in
    --list|--intake|--rebuild|--create|--receive) runs[${1#--}]=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --keep) keep=1; shift ;;
    --rows) rows=$2; shift 2 ;;
    *) echo "usage: $0 [--list N] [--intake N] [--rebuild N] [--create N] [--receive N] [--rows N] [--build DIR] [--keep]" >&2; exit 2 ;;
  esac
done
source scripts/reliability-programs.sh
work=$(mktemp -d /tmp/telvane-kill.XXXXXX)
echo "work folder $work"

# A short fax (three text lines) as the program's own file and as the far
# end's TIFF document.
printf 'A page of the kill test\nline two\nline three\n' > "$work/page.txt"
"$fax" convert "$work/page.txt" -o "$work/page.apf" > /dev/null || exit 1
printf '%%!PS\n/Courier findfont 12 scalefont setfont 72 720 moveto (A page of the kill test) show showpage\n' > "$work/page.ps"
gs -q -sDEVICE=tiffg3 -r204x196 -sPAPERSIZE=a4 -o "$work/page.tif" "$work/page.ps" || exit 1

random_ms() { echo $(( (RANDOM * 32768 + RANDOM) % $1 )); }
sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }

# Runs the check of a kind's data folder; keeps a copy of it on a fault.
check() {
  local kind=$1 home=$2 n=$3 out
  out=$(nice "$driver" check "$home" "$home.journal" 2>&1)
  if grep -q '^ok\|^no journal' <<< "$out"; then
    echo "$kind ok" >> "$work/results.txt"
  else
    echo "$kind fault" >> "$work/results.txt"
    echo "$kind run $n: $out" | tee -a "$work/faults.txt"
    cp -a "$home" "$work/fault-$kind-$n"
    cp -a "$home.journal" "$work/fault-$kind-$n.journal" 2>/dev/null
  fi
  [ "$keep" = 1 ] && echo "$kind run $n: $out" >> "$work/checks.txt"
}

# Starts a command in the background, kills it (SIGKILL) after a random time
# from MIN to MAX milliseconds, and waits for it.
kill_after() {
  local min=$1 max=$2; shift 2
  "$@" > /dev/null 2>&1 &
  local pid=$!
  sleep_ms $((min + $(random_ms $((max - min + 1)))))
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
}

# The window's operations run in a loop; the window takes about half a
# second to come up, so the kill falls between 0.3 s and 3 s.
window_kind() {
  local kind=$1 home=$work/$1
  [ "${runs[$kind]}" -gt 0 ] || return
  mkdir -p "$home"
  [ "$kind" = list ] && nice "$driver" seed "$home" 20 "$work/page.apf" > /dev/null
  for ((n = 1; n <= ${runs[$kind]}; n++)); do
    if [ "$kind" = list ]; then
      kill_after 300 3000 nice "$driver" list "$home" "$home.journal"
    else
      kill_after 300 3000 nice "$driver" intake "$home" "$home.journal" "$work/page.apf"
    fi
    check "$kind" "$home" "$n"
  done
}

# The rebuild and the first creation of the tags on a big table: the time a
# whole run takes is measured first, and the kill falls within it.
table_kind() {
  local kind=$1 home=$work/$1
  [ "${runs[$kind]}" -gt 0 ] || return
  mkdir -p "$home"
  if [ -e "$work/seeded/ZTOUT.DBF" ]; then
    cp "$work/seeded/ZTOUT.DBF" "$work/seeded/ZTOUT.CDX" "$home/"
  else
    nice "$driver" seed "$home" "$rows" > /dev/null
    mkdir -p "$work/seeded" && cp "$home/ZTOUT.DBF" "$home/ZTOUT.CDX" "$work/seeded/"
  fi
  local start end span
  start=$(date +%s%N)
  if [ "$kind" = rebuild ]; then
    "$fax" table rebuild "$home/ZTOUT.DBF" > /dev/null
  else
    rm -f "$home/ZTOUT.CDX"
    "$driver" journal "$home" "$home.journal.create" create > /dev/null
  fi
  end=$(date +%s%N)
  span=$(( (end - start) / 1000000 + 50 ))
  echo "$kind: a whole run takes about $span ms"
  for ((n = 1; n <= ${runs[$kind]}; n++)); do
    # Every 25 runs the table gets rows marked for deletion again.
    if [ $((n % 25)) = 0 ] && [ "$kind" = rebuild ]; then
      cp "$work/seeded/ZTOUT.DBF" "$work/seeded/ZTOUT.CDX" "$home/"
    fi
    nice "$driver" journal "$home" "$home.journal" "$kind" > /dev/null
    if [ "$kind" = rebuild ]; then
      kill_after 0 "$span" nice "$fax" table rebuild "$home/ZTOUT.DBF"
    else
      rm -f "$home/ZTOUT.CDX"
      kill_after 0 "$span" nice "$driver" journal "$home" "$home.journal.create" create
    fi
    check "$kind" "$home" "$n"
  done
}

# A reception: the line calls once, the window in receive mode answers; the
# kill falls anywhere in the call (about 20 s) or just after it.
receive_kind() {
  local home=$work/receive
  [ "${runs[receive]}" -gt 0 ] || return
  mkdir -p "$home"
  for ((n = 1; n <= ${runs[receive]}; n++)); do
    rm -f "$home/modem"
    "$line" --call "$work/page.tif" --link "$home/modem" --timeout 60 > /dev/null 2>&1 &
    local linepid=$!
    for _ in $(seq 50); do [ -e "$home/modem" ] && break; sleep 0.1; done
    kill_after 0 26000 "$driver" receive "$home" "$home/modem" "$home.journal" 1
    kill -TERM "$linepid" 2> /dev/null
    wait "$linepid" 2> /dev/null
    check receive "$home" "$n"
  done
}

# Three groups run side by side: the window's operations, the table's, and
# the receptions (which wait on the line's real time most of a run).
started=$(date +%s)
receive_kind &
receive_pid=$!
( window_kind list; window_kind intake ) &
window_pid=$!
table_kind rebuild
table_kind create
wait "$window_pid" "$receive_pid"
for kind in list intake rebuild create receive; do
  echo "$kind: $(grep -c "^$kind " "$work/results.txt") runs, $(grep -c "^$kind fault" "$work/results.txt") faults"
done
echo "received fax files left in RECEIVE: $(ls "$work/receive/RECEIVE" 2> /dev/null | wc -l)," \
     "rows in the incoming list: $(grep -c '' <<< "$("$fax" table dump "$work/receive/ZTREC.DBF" 2> /dev/null | grep -E '^ +[0-9]+   \|')")"
echo "tables checked after each run: ZTOUT.DBF and ZTREC.DBF (open, tag count, every tag against the rows)"
echo "time: $(( $(date +%s) - started )) s"
if [ -s "$work/faults.txt" ]; then
  echo "FAULTS (copies of the data folders are in $work):"
  cat "$work/faults.txt"
  exit 1
fi
echo "no faults"
[ "$keep" = 1 ] || rm -rf "$work"
