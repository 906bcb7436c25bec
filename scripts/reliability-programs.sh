# Sourced by kill-test.sh and soak.sh: the programs they run from the Debug
# tree $build (the store driver, telvane-fax and telvane-line), each checked
# to be built, and an offscreen Qt for the driver's windows.
driver=$build/tests/app/reliability/store_driver
fax=$build/tools/telvane-fax/telvane-fax
line=$build/tools/telvane-line/telvane-line
for p in "$driver" "$fax" "$line"; do
  [ -x "$p" ] || { echo "$p is not built" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen
