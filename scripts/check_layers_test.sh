#!/usr/bin/env bash
# The layer check run on small planted trees: each case plants a few files
# that include one another and says whether the check passes and, when it
# fails, which lines its report must name.
set -uo pipefail
cd "$(dirname "$0")/.."
check=$PWD/scripts/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# plant TREE FILE INCLUDE... : FILE (under TREE) includes each INCLUDE.
plant() {
  local tree=$1 file=$2
  shift 2
  mkdir -p "$(dirname "$tree/$file")"
  : >>"$tree/$file"
  for inc in "$@"; do printf '#include "%s"\n' "$inc" >>"$tree/$file"; done
}

# A sound tree of every level, each including what lies below it.
sound() {
  local t=$1
  plant "$t" shell/main.cpp shell.h app/app.h log/qso_db.h cmd/command.h vx/text.h
  plant "$t" shell/shell.h answer_routes.h
  plant "$t" app/app.cpp app/app.h log/qso_db.h files/files.h cmd/command.h sys/threads.h
  plant "$t" log/qso_db.cpp log/qso_db.h files/files.h cmd/command.h sys/folders.h vx/adif.h
  plant "$t" files/files.cpp files/files.h net/site.h cmd/app.h
  plant "$t" svc/feeds.cpp net/http.h
  plant "$t" net/http.cpp net/http.h sys/threads.h
  plant "$t" cat/backends/rigctld.cpp cat/backends/rigctld.h cat/cat.h vx/rigctld.h
  plant "$t" cmd/command.cpp cmd/command.h sys/threads.h vx/errors.h
  plant "$t" sys/threads.cpp sys/threads.h vx/errors.h
}

# expect NAME pass|fail [TEXT...] : run the check on $work/NAME; on fail each
# TEXT must stand in its report.
expect() {
  local name=$1 want=$2
  shift 2
  local out rc bad=0
  out=$(bash "$check" "$work/$name" 2>&1)
  rc=$?
  if [ "$want" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $name: the check failed a sound tree ($rc):"; echo "$out"; failed=1; return
  fi
  if [ "$want" = fail ]; then
    if [ $rc -eq 0 ]; then echo "FAIL $name: the check passed"; failed=1; return; fi
    if [ -z "$out" ]; then echo "FAIL $name: the check failed without a word"; failed=1; return; fi
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" <<<"$out"; then
      echo "FAIL $name: the report does not name '$text':"; echo "$out"; bad=1
    fi
  done
  if [ $bad -eq 0 ]; then echo "ok   $name"; else failed=1; fi
}

sound "$work/sound"
expect sound pass

# Every subsystem includes only what lies below it: no pair, no loop, and the
# last one listed includes no other folder at all.
plant "$work/lone" log/a.cpp log/a.h cmd/command.h
plant "$work/lone" svc/b.cpp svc/b.h
plant "$work/lone" cmd/command.cpp sys/x.h
plant "$work/lone" sys/x.cpp
expect lone pass

mkdir -p "$work/empty"
expect empty pass

sound "$work/sys-up"
plant "$work/sys-up" sys/folders.cpp sys/folders.h cmd/command.h
expect sys-up fail 'sys/folders.cpp:2: #include "cmd/command.h"'

sound "$work/cmd-up"
plant "$work/cmd-up" cmd/app.cpp log/qso_db.h
expect cmd-up fail 'cmd/app.cpp:1: #include "log/qso_db.h"'

sound "$work/roof"
plant "$work/roof" log/adif_log.cpp app/settings.h
expect roof fail 'log/adif_log.cpp:1: #include "app/settings.h"'

sound "$work/shell"
plant "$work/shell" app/quit.cpp shell/shell.h
expect shell fail 'app/quit.cpp:1: #include "shell/shell.h"'

sound "$work/pair"
plant "$work/pair" net/http.cpp svc/feeds.h
expect pair fail 'net -> svc -> net' 'net/http.cpp:3: #include "svc/feeds.h"' 'svc/feeds.cpp:1: #include "net/http.h"'

# log -> files -> svc -> log: no two of them include each other.
sound "$work/three"
plant "$work/three" files/files.cpp svc/feeds.h
plant "$work/three" svc/feeds.cpp log/qso_db.h
expect three fail 'files -> svc -> log -> files' 'svc/feeds.cpp:2: #include "log/qso_db.h"'

# A file deeper in a subsystem speaks for it.
sound "$work/deep"
plant "$work/deep" net/http.cpp cat/backends/rigctld.h
plant "$work/deep" cat/backends/rigctld.cpp net/http.h
expect deep fail 'cat -> net -> cat' 'cat/backends/rigctld.cpp:4: #include "net/http.h"'

expect missing fail 'is not a folder'

exit $failed
