#!/usr/bin/env bash
# Runs a table of failure and edge scenarios on two builds of pemrix and reports every one
# in which they differ: standard output, standard error, exit code, or the files left in
# the scenario's folder (names, type, mode, owner, size, bytes, and whether a time was kept).
#
#   tests/compare/failure_messages.sh [-j JOBS] [-k REGEX] [-o DIR] [-l] OLD_PEMRIX NEW_PEMRIX
#
#   -j JOBS   scenarios run side by side (default 8)
#   -k REGEX  only the scenarios whose name matches (grep -E)
#   -o DIR    run in DIR (kept) instead of a temporary folder that is removed when all agree
#   -l        list the scenarios and stop
#   -x FILE   known differences: lines "REGEX reason"; a scenario whose name matches a REGEX
#             is listed apart with the reason when it differs, and does not count
#
# Each scenario runs on each build in a fresh folder of its own, as root unless it says
# otherwise, with TZ=UTC, LC_ALL=C, PEMRIX_THREADS=1 and standard input /dev/null. The
# fixtures (trees, archives made by OLD, damaged and hand-made archives) are made once and
# copied in. Many scenarios make one system call fail (strace -e inject) at a chosen
# occurrence: the occurrences are those OLD makes in the same scenario, counted once in a
# census run. What is scrubbed before comparing: the run folder's path (@R@), the scenario
# folder's path (@W@), six-character temporary names (lhXXXXXX) and the process number in
# the shell's report of a crashed command (strace's own, when the loader runs out of
# memory). Times of files are compared only as "kept" (older than the scenario: a
# fixture's or a member's time, shown as the number) or "new".
#
# Needs root (setpriv to another user, tmpfs mounts), strace, python3. Exit 0 when every
# scenario agrees, 1 when some differ (listed with their differences), 2 on a usage error.
set -u
set -o pipefail

SELF=$(realpath "$0")
EPOCH=1767268800   # 2026-01-01 12:00 UTC: the time of every fixture file
NOBODY=65534

# ---------------------------------------------------------------------------------------
# Helpers the scenarios use (also sourced by the runner of one scenario).

# Copies fixtures (files or folders of the fixture folder) into the current folder.
fx() { local f; for f in "$@"; do cp -a "$R/fix/$f" .; done; }
# The fixture tree: src/ with text, binary, empty and nested files and an empty folder.
tree() { cp -a "$R/fix/tree/." .; }
# Gives every file below the current folder (or the named ones) the fixture time.
settime() { if [ $# -eq 0 ]; then find . -exec touch -h -d "@$EPOCH" {} +; else touch -h -d "@$EPOCH" "$@"; fi; }
# Runs a command as user nobody, without groups.
nobody() { setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups -- "$@"; }
# Lets the folders and files named be used by nobody (the owner becomes nobody).
give() { chown -R $NOBODY:$NOBODY "$@"; }
# inject SYSCALL ACTION WHEN command...: the WHEN-th call of SYSCALL (in every thread) gets
# ACTION (error=EIO, signal=SIGINT, ...); WHEN may end in + for that call and all after it.
inject() {
    local call=$1 action=$2 when=$3
    shift 3
    strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:$action:when=$when" -- "$@"
}
# A small file system that fills up: mounted at DIR (made), removed by the runner after.
smalldisk() {
    mkdir -p "$1"
    mount -t tmpfs -o "size=${2:-64k}" tmpfs "$1" || return 1
    echo "$PWD/$1" >>"$D/mounts"
}
# Takes the writer's lock on a file for as long as the scenario runs (the runner's shell
# holds it through descriptor 9; pemrix opens the file anew and so meets the lock).
holdlock() { exec 9<"$1" && flock -x 9; }

# ---------------------------------------------------------------------------------------
# The runner of one scenario on one build: --one RUNDIR SCENARIO SIDE.
if [ "${1:-}" = "--one" ]; then
    R=$2 NAME=$3 SIDE=$4
    D=$R/$SIDE/$NAME
    W=$D/w
    rm -rf "$D"
    mkdir -p "$W"
    chmod 755 "$D" "$W"
    cd "$W" || exit 2
    export PATH="$R/bin-$SIDE:/usr/sbin:/usr/bin:/sbin:/bin" TZ=UTC LC_ALL=C HOME="$W" PEMRIX_THREADS=1
    unset TMP TMPDIR PEMRIX_METHOD PEMRIX_HEADER_LEVEL PEMRIX_NAME_ENCODING PEMRIX_LOCK_TIMEOUT COMSPEC PAGER
    # shellcheck source=/dev/null
    . "$R/scn/$NAME.sh"
    before=$(date +%s)
    setup >"$D/setup.log" 2>&1 </dev/null
    cd "$W"
    # What setup made without a time of its own gets the fixture time, so that only what the
    # run itself writes counts as new.
    find . -newermt "@$((before - 1))" -exec touch -h -d "@$EPOCH" {} + 2>/dev/null
    cd "$W"
    ( run ) >"$D/out" 2>"$D/err" </dev/null
    echo $? >"$D/rc"
    exec 9<&- 2>/dev/null
    cd "$W"
    find . -mindepth 1 -printf '%p\t%y\t%m\t%U\t%s\t%T@\t%l\n' 2>/dev/null | LC_ALL=C sort |
        while IFS=$'\t' read -r p y m u s t l; do
            t=${t%%.*}
            # (A file's time may trail the clock by a tick: the second before the setup is
            # the line.)
            if [ "$t" -lt "$((before - 1))" ]; then t="kept $t"; else t=new; fi
            case $y in
            f) echo "$p f $m $u $s $t $(sha256sum <"$p" 2>/dev/null | cut -c1-16)" ;;
            l) echo "$p l -> $l" ;;
            d) echo "$p d $m $u $t" ;;
            *) echo "$p $y $m $u" ;;
            esac
        done >"$D/files"
    if [ -f "$D/mounts" ]; then
        while read -r m; do umount "$m"; done <"$D/mounts"
    fi
    for f in out err files; do
        sed -E -i -e "s#$W#@W@#g" -e "s#$R/bin-$SIDE/#@BIN@/#g" -e "s#$R#@R@#g" -e 's/lh[A-Za-z0-9]{6}/lhXXXXXX/g' \
            -e 's/line [0-9]+: +[0-9]+ +/line N: PID /' "$D/$f"
    done
    rm -rf "$W"
    exit 0
fi

# ---------------------------------------------------------------------------------------
# The driver.
JOBS=8 FILTER= KEEP= LIST= KNOWN=/dev/null
while getopts "j:k:o:lx:" opt; do
    case $opt in
    j) JOBS=$OPTARG ;;
    k) FILTER=$OPTARG ;;
    o) KEEP=$OPTARG ;;
    l) LIST=1 ;;
    x) KNOWN=$(realpath "$OPTARG") ;;
    *) sed -n '2,30p' "$SELF"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then sed -n '5,11p' "$SELF"; exit 2; fi
if [ "$(id -u)" != 0 ]; then echo "failure_messages.sh: needs root" >&2; exit 2; fi

if [ -n "$KEEP" ]; then
    R=$(realpath -m "$KEEP")
    rm -rf "$R"
    mkdir -p "$R"
else
    R=$(mktemp -d /tmp/pemrix-compare.XXXXXX)
fi
chmod 755 "$R"
mkdir -p "$R/bin-old" "$R/bin-new" "$R/scn" "$R/fix" "$R/census"
cp "$1" "$R/bin-old/pemrix"
cp "$2" "$R/bin-new/pemrix"
chmod 755 "$R/bin-old" "$R/bin-new" "$R/bin-old/pemrix" "$R/bin-new/pemrix"

# --- Fixtures, made with OLD -------------------------------------------------------------
make_fixtures() {
    cd "$R/fix" || exit 2
    export PATH="$R/bin-old:$PATH" TZ=UTC PEMRIX_THREADS=1
    mkdir -p tree/src/sub/deep tree/src/emptydir big
    seq 1 4000 >tree/src/a.txt
    python3 -c 'import random,sys; sys.stdout.buffer.write(random.Random(7).randbytes(30000))' >tree/src/b.bin
    printf 'see\r\nsaw\n' >tree/src/sub/c.txt
    seq 100 300 >tree/src/sub/deep/d.txt
    : >tree/src/e.txt
    python3 -c 'import random,sys; sys.stdout.buffer.write(random.Random(8).randbytes(300000))' >big/noise.bin
    seq 1 60000 >big/lines.txt
    find tree big -exec touch -h -d "@$EPOCH" {} +
    (cd tree && pemrix aq ../arc.lzh src && pemrix --method=lh5 aq ../arc5.lzh src &&
        pemrix --method=lh7 --header-level=2 aq ../arc2.lzh src && pemrix --method=lh0 aq ../arc0.lzh src)
    pemrix aq bigarc.lzh big
    local n
    n=$(stat -c %s arc.lzh)
    head -c 10 arc.lzh >cut-header.lzh
    head -c 60 arc.lzh >cut-data.lzh
    head -c $((n / 2)) arc.lzh >cut-half.lzh
    head -c $((n - 1)) arc.lzh >cut-end.lzh
    head -c $(($(stat -c %s arc2.lzh) / 2)) arc2.lzh >cut-half2.lzh
    head -c $(($(stat -c %s arc5.lzh) / 2)) arc5.lzh >cut-half5.lzh
    : >empty.lzh
    printf '\0' >zero.lzh
    python3 -c 'import random,sys; sys.stdout.buffer.write(random.Random(9).randbytes(700))' >garbage.lzh
    printf '\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03junk' >gzip.lzh
    printf 'PK\x03\x04\x14\x00\x00\x00junkjunkjunkjunk' >zip.lzh
    { head -c 3000 garbage.lzh garbage.lzh garbage.lzh garbage.lzh garbage.lzh 2>/dev/null | head -c 3000; cat arc.lzh; } >sfx.exe
    python3 - <<'EOF'
import struct

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

def member(name, data, method=b"-lh0-", packed=None, crc=None, bad_sum=False):
    name = name.encode("latin-1") if isinstance(name, str) else name
    body = method + struct.pack("<IIIBBB", len(data) if packed is None else packed, len(data),
                                0x5C216F00, 0x20, 0, len(name)) + name
    body += struct.pack("<H", crc16(data) if crc is None else crc)
    total = (sum(body) + (1 if bad_sum else 0)) & 0xFF
    return bytes([len(body), total]) + body + data

def archive(path, *members, end=True):
    with open(path, "wb") as f:
        f.write(b"".join(members) + (b"\0" if end else b""))

archive("unsafe.lzh", member("../evil.txt", b"evil\n"), member("/abs.txt", b"abs\n"),
        member("ok.txt", b"ok\n"), member("a/../../up.txt", b"up\n"))
archive("badmethod.lzh", member("m.txt", b"method\n", method=b"-lhx-"), member("n.txt", b"next\n"))
archive("crc.lzh", member("c.txt", b"check me\n", crc=0x1234), member("d.txt", b"fine\n"))
archive("headersum.lzh", member("s.txt", b"sum\n", bad_sum=True), member("t.txt", b"two\n"))
archive("itself.lzh", member("itself.lzh", b"self\n"), member("other.txt", b"other\n"))
archive("claims.lzh", member("huge.txt", b"short", packed=0x7FFFFFF0))
archive("noend.lzh", member("q.txt", b"no end marker\n"), end=False)
archive("dotdot.lzh", member("..", b"x\n"), member("sub/..", b"y\n"), member("good.txt", b"g\n"))
archive("dirs.lzh", member("src/a.txt", b"in a folder\n"), member("src/sub/c.txt", b"deeper\n"))
archive("backslash.lzh", member("w\\x.txt", b"dos path\n"), member("w\\..\\..\\y.txt", b"dos up\n"))
archive("emptyname.lzh", member("", b"nameless\n"), member("z.txt", b"z\n"))
EOF
    # One member's data changed inside the coded stream (CRC or decoding fails).
    cp arc.lzh flipped.lzh
    printf '\x55' | dd of=flipped.lzh bs=1 seek=$((n / 3)) conv=notrunc status=none
    find . -exec touch -h -d "@$EPOCH" {} +
}

# --- The scenario table --------------------------------------------------------------------
# S NAME SETUP RUN: SETUP runs as root in the fresh folder; RUN is the observed command.
# The basic table runs a second time on four threads: its names then start with
# SCENARIO_PREFIX and its commands with RUN_PREFIX.
SCENARIO_PREFIX= RUN_PREFIX=
S() {
    local name=$SCENARIO_PREFIX$1
    if [ -n "$FILTER" ] && ! grep -qE -- "$FILTER" <<<"$name"; then return; fi
    printf 'setup() {\n:\n%s\n}\nrun() {\n%s%s\n}\n' "$2" "$RUN_PREFIX" "$3" >"$R/scn/$name.sh"
}

# The usual command words of every command, for the tables below.
READERS="l v x e t p"
WRITERS="a u f m d c"

basic_scenarios() {
    local c
    # The archive is missing, a folder, a dangling or looping link, or not readable by the user.
    for c in $READERS $WRITERS; do
        S "missing-archive-$c" "tree" "pemrix $c nothere.lzh src/a.txt"
        S "missing-archive-noext-$c" "tree" "pemrix $c nothere src/a.txt"
        S "archive-is-folder-$c" "tree; mkdir dir.lzh" "pemrix $c dir.lzh src/a.txt"
        S "archive-is-folder-noext-$c" "tree; mkdir dir dir.lzh" "pemrix $c dir src/a.txt"
        S "archive-dangling-link-$c" "tree; ln -s gone.lzh arc.lzh" "pemrix $c arc.lzh src/a.txt"
        S "archive-link-loop-$c" "tree; ln -s l2.lzh arc.lzh; ln -s arc.lzh l2.lzh" "pemrix $c arc.lzh src/a.txt"
        S "archive-in-missing-folder-$c" "tree" "pemrix $c no/such/arc.lzh src/a.txt"
        S "archive-below-a-file-$c" "tree; fx arc.lzh" "pemrix $c arc.lzh/x.lzh src/a.txt"
        S "archive-unreadable-$c" "tree; fx arc.lzh; chmod 600 arc.lzh; give src" "nobody pemrix $c arc.lzh src/a.txt"
        S "archive-folder-unwritable-$c" "tree; fx arc.lzh; chmod 644 arc.lzh; chmod 755 ." "nobody pemrix $c arc.lzh src/sub/c.txt"
        S "archive-file-unwritable-$c" "tree; fx arc.lzh; chmod 444 arc.lzh; give .; chown 0 arc.lzh" "nobody pemrix $c arc.lzh src/sub/c.txt"
        S "archive-name-too-long-$c" "tree" "pemrix $c $(printf 'n%.0s' {1..300}).lzh src/a.txt"
        S "archive-path-too-long-$c" "tree" "pemrix $c $(printf 'abcdefghij/%.0s' {1..420})arc.lzh src/a.txt"
        S "archive-empty-file-$c" "tree; fx empty.lzh" "pemrix $c empty.lzh src/a.txt"
        S "archive-end-marker-only-$c" "tree; fx zero.lzh" "pemrix $c zero.lzh src/a.txt"
        S "archive-garbage-$c" "tree; fx garbage.lzh" "pemrix $c garbage.lzh src/a.txt"
        S "archive-gzip-$c" "tree; fx gzip.lzh" "pemrix $c gzip.lzh src/a.txt"
        S "archive-zip-$c" "tree; fx zip.lzh" "pemrix $c zip.lzh src/a.txt"
        S "archive-sfx-$c" "tree; fx sfx.exe" "pemrix $c sfx.exe src/sub/c.txt"
        S "archive-locked-$c" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt; holdlock arc.lzh" \
            "PEMRIX_LOCK_TIMEOUT=0 pemrix $c arc.lzh src/a.txt"
        S "archive-stdin-$c" "tree; fx arc.lzh" "pemrix $c - src/a.txt <arc.lzh"
        S "archive-stdin-closed-$c" "tree" "pemrix $c - src/a.txt <&-"
        S "archive-stdin-empty-$c" "tree" "pemrix $c - src/a.txt </dev/null"
        S "stdout-closed-$c" "tree; fx arc.lzh" "pemrix $c arc.lzh src/a.txt src/sub >&-"
        S "stdout-full-$c" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt" "pemrix $c arc.lzh src/a.txt src/sub >/dev/full"
        S "stdout-full-quiet-$c" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt" "pemrix ${c}q arc.lzh src/a.txt >/dev/full"
        S "stderr-full-$c" "tree; fx arc.lzh" "pemrix $c arc.lzh nothere src/a.txt 2>/dev/full"
        S "stdout-gone-reader-$c" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt" \
            "{ sleep 0.3; pemrix $c arc.lzh src src/a.txt; echo \"rc \$?\" >&2; } | true"
        S "not-in-archive-$c" "tree; fx arc.lzh" "pemrix $c arc.lzh nothere src/nothere src/sub/nothere src/a.txt"
        S "noexec-$c" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt" "pemrix ${c}n arc.lzh src nothere"
        S "noexec-missing-$c" "tree" "pemrix ${c}n nothere.lzh src"
        S "files-from-missing-$c" "tree; fx arc.lzh" "pemrix --files-from=list $c arc.lzh"
        S "files-from-folder-$c" "tree; fx arc.lzh" "pemrix --files-from=src $c arc.lzh"
        S "files-from-unreadable-$c" "tree; fx arc.lzh; echo src/a.txt >list; chmod 600 list; give arc.lzh src ." \
            "nobody pemrix --files-from=list $c arc.lzh"
        S "files-from-stdin-closed-$c" "tree; fx arc.lzh" "pemrix --files-from=- $c arc.lzh <&-"
        S "files-from-names-$c" "tree; fx arc.lzh; printf 'src/a.txt\n\nnothere\nsrc/sub\n' >list" "pemrix --files-from=list $c arc.lzh"
        S "threads-damaged-$c" "tree; fx flipped.lzh" "PEMRIX_THREADS=3 pemrix $c flipped.lzh"
    done
    # Damaged, cut and hand-made archives under every command that reads members.
    local a
    for a in cut-header cut-data cut-half cut-end cut-half2 cut-half5 flipped unsafe badmethod crc headersum \
        itself claims noend dotdot dirs backslash emptyname; do
        for c in l v t x e p d c; do
            S "damaged-$a-$c" "fx $a.lzh" "pemrix $c $a.lzh"
        done
        S "damaged-$a-u" "tree; fx $a.lzh" "pemrix u $a.lzh src/sub"
        S "damaged-$a-json" "fx $a.lzh" "pemrix --json v $a.lzh"
        S "damaged-$a-stdin-x" "fx $a.lzh" "pemrix x - <$a.lzh"
        S "damaged-$a-stdin-t" "fx $a.lzh" "cat $a.lzh | pemrix t -"
        S "damaged-$a-convert" "fx $a.lzh" "pemrix --method=lh5 c $a.lzh"
        S "damaged-$a-threads-x" "fx $a.lzh" "PEMRIX_THREADS=4 pemrix x $a.lzh"
    done

    # Sources that are missing, unreadable, odd or too long.
    for c in a u f m; do
        S "source-missing-$c" "tree; fx arc.lzh" "pemrix $c arc.lzh nothere src/nothere src/a.txt"
        S "source-missing-new-$c" "tree" "pemrix $c new.lzh nothere"
        S "source-unreadable-file-$c" "tree; fx arc.lzh; give .; chown 0 src/b.bin; chmod 600 src/b.bin; touch -d @$((EPOCH + 50)) src/*" \
            "nobody pemrix $c arc.lzh src"
        S "source-unreadable-folder-$c" "tree; fx arc.lzh; give .; chown 0 src/sub; chmod 700 src/sub; touch -d @$((EPOCH + 50)) src/a.txt" \
            "nobody pemrix $c arc.lzh src"
        S "source-unsearchable-folder-$c" "tree; fx arc.lzh; give .; chown 0 src/sub; chmod 744 src/sub" \
            "nobody pemrix $c arc.lzh src/sub/c.txt src"
        S "source-fifo-$c" "tree; fx arc.lzh; mkfifo src/pipe" "pemrix $c arc.lzh src"
        S "source-device-$c" "tree; fx arc.lzh" "pemrix $c arc.lzh /dev/null"
        S "source-socket-$c" "tree; fx arc.lzh; python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"src/sock\")'" "pemrix $c arc.lzh src"
        S "source-link-to-folder-$c" "tree; fx arc.lzh; ln -s sub src/lnk" "pemrix $c arc.lzh src src/lnk"
        S "source-dangling-link-$c" "tree; fx arc.lzh; ln -s nowhere src/dang" "pemrix $c arc.lzh src"
        S "source-link-loop-$c" "tree; fx arc.lzh; ln -s loop2 src/loop1; ln -s loop1 src/loop2" "pemrix $c arc.lzh src"
        S "source-name-too-long-$c" "tree; fx arc.lzh; p=src; for i in 1 2 3 4 5 6; do p=\$p/$(printf 'd%.0s' {1..50}); done; mkdir -p \$p; echo x >\$p/f.txt" \
            "pemrix $c arc.lzh src"
        S "source-dotdot-$c" "tree; fx arc.lzh; mkdir w; cd w" "cd w; pemrix $c ../arc.lzh ../src/a.txt src/../../src/sub"
        S "source-absolute-$c" "tree; fx arc.lzh" "pemrix $c arc.lzh /proc/self/cwd/src/sub/c.txt"
        S "source-backslash-$c" "tree; fx arc.lzh; echo x >'src/back\\slash.txt'" "pemrix $c arc.lzh src"
        S "source-byte-ff-$c" "tree; fx arc2.lzh; echo x >src/\$'\\xff'.txt" "pemrix $c arc2.lzh src"
        S "source-is-archive-$c" "tree; fx arc.lzh; cp arc.lzh src/" "pemrix $c arc.lzh src arc.lzh"
        S "source-same-name-$c" "tree; fx arc.lzh; mkdir x; echo 1 >x/A.txt; echo 2 >x/a.txt" "pemrix $c arc.lzh x"
        S "source-is-backup-$c" "tree; fx arc.lzh; cp arc.lzh arc.bak" "pemrix $c arc.lzh arc.bak src/a.txt"
        S "source-level2-long-$c" "tree; fx arc2.lzh; p=src; for i in 1 2 3 4 5 6; do p=\$p/$(printf 'e%.0s' {1..50}); done; mkdir -p \$p; echo x >\$p/f.txt" \
            "pemrix --header-level=2 $c arc2.lzh src"
        S "source-threads-$c" "tree; fx arc.lzh; give .; chown 0 src/b.bin; chmod 600 src/b.bin; touch -d @$((EPOCH + 50)) src/*" \
            "PEMRIX_THREADS=4 nobody pemrix $c arc.lzh src"
        S "tmp-missing-$c" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt" "TMP=notmp pemrix $c arc.lzh src"
        S "tmp-is-file-$c" "tree; fx arc.lzh; touch tmpfile; touch -d @$((EPOCH + 50)) src/a.txt" "TMP=tmpfile pemrix $c arc.lzh src"
        S "tmp-unwritable-$c" "tree; fx arc.lzh; give .; mkdir t; chmod 555 t; touch -d @$((EPOCH + 50)) src/a.txt" "TMP=t nobody pemrix $c arc.lzh src"
        S "tmp-too-long-$c" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt" "TMP=$(printf 'tmpdirname/%.0s' {1..40}) pemrix $c arc.lzh src"
        S "tmp-other-fs-$c" "tree; fx arc.lzh; smalldisk t 4m; touch -d @$((EPOCH + 50)) src/a.txt" "TMP=t pemrix $c arc.lzh src"
        S "tmp-full-$c" "tree; fx arc.lzh; smalldisk t 16k; touch -d @$((EPOCH + 50)) src/a.txt" "TMP=t pemrix $c arc.lzh src"
        S "disk-full-$c" "mkdir d; cp -a $R/fix/big d/; cp -a $R/fix/tree/src d/; smalldisk d/disk 96k; cp $R/fix/arc.lzh d/disk/" \
            "cd d && pemrix $c disk/arc.lzh big src"
        S "disk-full-new-$c" "mkdir d; cp -a $R/fix/big d/; smalldisk d/disk 64k" "cd d && pemrix $c disk/new.lzh big"
        S "archive-to-stdout-$c" "tree" "pemrix $c - src >out.lzh"
    done
    S "archive-to-stdout-a-full" "tree" "pemrix a - src >/dev/full"
    S "archive-to-stdout-a-closed" "tree" "pemrix a - src >&-"
    S "archive-to-stdout-a-gone-reader" "tree" "{ sleep 0.3; pemrix a - src; echo \"rc \$?\" >&2; } | true"
    S "archive-to-stdout-a-pipe" "tree" "pemrix a - src | cat >out.lzh"
    S "archive-to-stdout-c" "fx arc.lzh" "pemrix c - <arc.lzh >out.lzh"
    S "archive-to-stdout-d" "fx arc.lzh" "pemrix d - src/a.txt <arc.lzh >out.lzh"
    S "convert-stdin" "fx arc.lzh" "pemrix --method=lh5 c - <arc.lzh >out.lzh"
    S "convert-too-long-for-level0" "fx arc2.lzh" "pemrix --method=lh0 --header-level=0 c arc2.lzh"

    # Extraction in the way of what is already there.
    for c in x e; do
        local ans
        for ans in n y A a N Y "" "q\nn" "q\ny" "yes\nno\n" "n\nn\nn\nn\nn\nn\nn\n" "A\nn\n"; do
            local tag
            tag=$(printf '%s' "$ans" | tr -c 'A-Za-z0-9' '_')
            S "overwrite-answer-$c-${tag:-empty}" "tree; fx arc.lzh" "printf '$ans' | pemrix $c arc.lzh"
        done
        S "overwrite-stdin-closed-$c" "tree; fx arc.lzh" "pemrix $c arc.lzh <&-"
        S "overwrite-archive-from-stdin-$c" "tree; fx arc.lzh" "pemrix $c - <arc.lzh"
        S "overwrite-force-$c" "tree; fx arc.lzh" "pemrix ${c}f arc.lzh"
        S "skip-existing-$c" "tree; fx arc.lzh; rm src/a.txt" "pemrix --skip-existing $c arc.lzh"
        S "file-in-way-of-folder-$c" "fx arc.lzh; mkdir src; echo x >src/sub" "pemrix $c arc.lzh"
        S "file-in-way-of-top-folder-$c" "fx arc.lzh; echo x >src" "pemrix $c arc.lzh"
        S "file-in-way-of-folder-force-$c" "fx arc.lzh; mkdir src; echo x >src/sub" "pemrix ${c}f arc.lzh"
        S "folder-in-way-of-file-$c" "fx arc.lzh; mkdir -p src/a.txt src/b.bin/x" "pemrix ${c}f arc.lzh"
        S "link-in-way-of-file-$c" "fx arc.lzh; mkdir src outside; echo keep >outside/t; ln -s ../outside/t src/a.txt" "pemrix ${c}f arc.lzh"
        S "link-in-way-of-folder-$c" "fx arc.lzh; mkdir src outside; ln -s ../outside src/sub" "pemrix ${c}f arc.lzh"
        S "link-as-top-folder-$c" "fx arc.lzh; mkdir outside; ln -s outside src" "pemrix ${c}f arc.lzh"
        S "dangling-link-in-way-$c" "fx arc.lzh; mkdir src; ln -s ../nowhere src/a.txt" "pemrix ${c}f arc.lzh"
        S "unwritable-file-in-way-$c" "fx arc.lzh; mkdir src; echo old >src/a.txt; chmod 444 src/a.txt; give src; chown 0 src/a.txt" \
            "nobody pemrix ${c}f arc.lzh"
        S "unwritable-folder-$c" "fx arc.lzh; mkdir -p src/sub; give .; chown 0 src/sub; chmod 555 src/sub" "nobody pemrix ${c}f arc.lzh"
        S "unwritable-cwd-$c" "fx arc.lzh; chmod 555 ." "nobody pemrix ${c}f arc.lzh"
        S "extract-C-missing-$c" "fx arc.lzh" "pemrix -C nowhere $c arc.lzh"
        S "extract-C-file-$c" "fx arc.lzh; echo x >afile" "pemrix -C afile $c arc.lzh"
        S "extract-C-unwritable-$c" "fx arc.lzh; mkdir out; chmod 555 out" "nobody pemrix -C out $c arc.lzh"
        S "extract-C-unsearchable-$c" "fx arc.lzh; mkdir out; chmod 600 out" "nobody pemrix --directory=out $c arc.lzh"
        S "extract-C-link-$c" "fx arc.lzh; mkdir real; ln -s real out" "pemrix -C out $c arc.lzh"
        S "extract-C-too-long-$c" "fx arc.lzh" "pemrix -C $(printf 'abcdefghij/%.0s' {1..420}) $c arc.lzh"
        S "extract-disk-full-$c" "fx bigarc.lzh; smalldisk out 64k" "pemrix -C out $c bigarc.lzh"
        S "extract-disk-full-threads-$c" "fx bigarc.lzh arc.lzh; smalldisk out 200k" "PEMRIX_THREADS=4 pemrix -C out $c bigarc.lzh"
        S "extract-unsafe-$c" "fx unsafe.lzh" "pemrix ${c}f unsafe.lzh"
        S "extract-itself-$c" "fx itself.lzh" "pemrix ${c}f itself.lzh"
        S "extract-archive-stdin-$c" "fx arc2.lzh" "pemrix -C . $c - <arc2.lzh"
        S "extract-selection-$c" "fx arc2.lzh" "pemrix $c arc2.lzh src/sub 'src/*.txt' nothere '**/d.txt'"
    done
    # A terminal on standard input or output (script gives the run a pseudo-terminal; its
    # lines end in CR LF).
    for c in $READERS; do
        S "terminal-stdin-$c" "fx arc.lzh" "script -qec 'pemrix $c - src/a.txt' /dev/null"
    done
    for c in a c; do
        S "terminal-stdout-$c" "tree; fx arc.lzh" "script -qec 'pemrix $c - src' /dev/null"
    done
    S "terminal-question-x" "tree; fx arc.lzh" "script -qec 'pemrix x arc.lzh src/sub' /dev/null"
    S "terminal-damaged-t" "fx flipped.lzh" "script -qec 'pemrix tq flipped.lzh' /dev/null"
    # A self-extracting archive from a pipe, which cannot seek over its program code.
    S "sfx-from-pipe" "fx sfx.exe; ln -s /dev/stdin pipe.exe" "cat sfx.exe | pemrix l pipe.exe"
    S "sfx-cut" "head -c 2000 $R/fix/sfx.exe >cut.exe" "pemrix t cut.exe"
    # Printing and the pager.
    S "print-pager-gone-early" "fx bigarc.lzh" "pemrix pphead bigarc.lzh big/lines.txt"
    S "print-to-gone-reader" "fx bigarc.lzh" "pemrix p bigarc.lzh big/lines.txt | head -c 10"
    S "print-pager-missing" "fx arc.lzh" "pemrix ppnosuchpager arc.lzh src/sub/c.txt"
    S "print-pager-fails" "fx arc.lzh" "pemrix ppfalse arc.lzh src/sub/c.txt"
    S "print-pager-cat" "fx arc.lzh" "pemrix ppcat arc.lzh src/sub/c.txt src/a.txt"
    S "print-pager-head" "fx arc.lzh" "pemrix pphead arc.lzh src/a.txt"
    S "print-pager-stdin-archive" "fx arc.lzh" "pemrix ppcat - src/sub/c.txt <arc.lzh"
    S "print-pager-tmp-missing" "fx arc.lzh" "TMP=notmp pemrix ppcat - src/sub/c.txt <arc.lzh"
    S "print-damaged-pager" "fx flipped.lzh" "pemrix ppcat flipped.lzh"
    S "print-text-mode" "fx arc.lzh" "pemrix pt arc.lzh src/sub/c.txt"
    # Usage errors.
    S "usage-none" "" "pemrix"
    S "usage-command-only" "" "pemrix l"
    S "usage-bad-letter" "fx arc.lzh" "pemrix z arc.lzh"
    S "usage-bad-option-letter" "fx arc.lzh" "pemrix lk arc.lzh"
    S "usage-bad-method" "fx arc.lzh" "pemrix --method=lh9 a arc.lzh"
    S "usage-bad-level" "fx arc.lzh" "pemrix --header-level=3 a arc.lzh"
    S "usage-bad-effort" "fx arc.lzh" "pemrix --effort=0 a arc.lzh"
    S "usage-bad-env-method" "tree" "PEMRIX_METHOD=lzma pemrix a arc.lzh src"
    S "usage-bad-env-level" "tree" "PEMRIX_HEADER_LEVEL=x pemrix a arc.lzh src"
    S "usage-bad-threads" "fx arc.lzh" "PEMRIX_THREADS=zero pemrix t arc.lzh"
    S "usage-unknown-long" "fx arc.lzh" "pemrix --nonsense l arc.lzh"
    S "usage-json-x" "fx arc.lzh" "pemrix --json x arc.lzh"
    S "usage-C-without-value" "fx arc.lzh" "pemrix -C"
    S "usage-C-with-a" "tree" "pemrix -C out a arc.lzh src"
    S "usage-skip-existing-t" "fx arc.lzh" "pemrix --skip-existing t arc.lzh"
    S "usage-convert-stdin" "fx arc.lzh" "pemrix --method=lh5 c - <arc.lzh"
    S "usage-null-without-files-from" "fx arc.lzh" "pemrix --null l arc.lzh"
    S "usage-help" "" "pemrix --help"
    S "usage-pager-on-x" "fx arc.lzh" "pemrix xpless arc.lzh"
    S "usage-stdin-m" "tree" "pemrix m - src <&-"
    S "usage-name-encoding" "tree" "PEMRIX_NAME_ENCODING=NO-SUCH-CODE pemrix a arc.lzh src"
    S "name-encoding-refused" "tree; echo x >src/\$'\\xc3\\xa9t\\xc3\\xa9'.txt; echo y >src/\$'\\xe2\\x82\\xac'.txt" "PEMRIX_NAME_ENCODING=CP932 pemrix a arc.lzh src"
    # Locks, waiting and interrupts that do not depend on timing.
    S "lock-waiting-interrupted" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt; holdlock arc.lzh" \
        "PEMRIX_LOCK_TIMEOUT=20 timeout -s INT 1 pemrix u arc.lzh src"
    S "lock-timeout-1" "tree; fx arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt; holdlock arc.lzh" \
        "PEMRIX_LOCK_TIMEOUT=1 pemrix u arc.lzh src"
    S "lock-new-archive-folder" "tree; holdlock ." "PEMRIX_LOCK_TIMEOUT=0 pemrix a new.lzh src"
    S "question-interrupted" "tree; fx arc.lzh" "sleep 2 | timeout -s INT 1 pemrix x arc.lzh"
    S "question-terminated" "tree; fx arc.lzh" "sleep 2 | timeout -s TERM 1 pemrix x arc.lzh"
    S "question-hangup" "tree; fx arc.lzh" "sleep 2 | timeout -s HUP 1 pemrix x arc.lzh"
    # Moving: what is erased and what is kept when something goes wrong.
    S "move-unremovable-file" "tree; fx arc.lzh; give .; chown 0 src/sub; chmod 755 src/sub" "nobody pemrix m arc.lzh src"
    S "move-newer-in-archive" "tree; fx arc.lzh; touch -d @$((EPOCH - 5000)) src/a.txt" "pemrix m arc.lzh src/a.txt"
    S "move-excluded" "tree; fx arc.lzh" "pemrix --exclude='*.bin' m arc.lzh src"
    S "move-into-new-stdout" "tree" "pemrix m - src >out.lzh"
    S "delete-everything" "fx arc.lzh" "pemrix d arc.lzh src"
    S "delete-nothing" "fx arc.lzh" "pemrix d arc.lzh"
    S "delete-backup-in-way" "fx arc.lzh; mkdir -p arc.bak/x" "pemrix d arc.lzh src/a.txt"
    S "delete-backup-unwritable" "fx arc.lzh; echo old >arc.bak; give .; chown 0 arc.bak" "nobody pemrix d arc.lzh src/a.txt"
    S "update-backup-is-link" "tree; fx arc.lzh; ln -s /nonexistent/x arc.bak; touch -d @$((EPOCH + 50)) src/a.txt" "pemrix u arc.lzh src"
    S "update-archive-through-link" "tree; mkdir real; fx arc.lzh; mv arc.lzh real/; ln -s real/arc.lzh arc.lzh; touch -d @$((EPOCH + 50)) src/a.txt" "pemrix u arc.lzh src"
    S "add-archive-link-to-missing-folder" "tree; ln -s nofolder/arc.lzh arc.lzh" "pemrix a arc.lzh src"
    S "add-exclude-everything" "tree" "pemrix --exclude='*' a arc.lzh src"
    S "add-empty-tree" "mkdir e" "pemrix a arc.lzh e"
    S "add-no-files" "" "pemrix a arc.lzh"
    S "update-nothing-newer" "tree; fx arc.lzh; echo x >arc.bak" "pemrix u arc.lzh src"
    S "freshen-missing" "tree; fx arc.lzh" "pemrix f arc.lzh nothere"
    S "convert-damaged-crc" "fx flipped.lzh" "pemrix --method=lh0 c flipped.lzh"
    S "test-summary-quiet" "fx flipped.lzh" "pemrix tq flipped.lzh"
}

# --- System calls made to fail, at the occurrences OLD makes ------------------------------
# A workload: a name, its setup and its command (as for S).
WORKLOADS=()
W() { WORKLOADS+=("$1"); eval "WL_SETUP_$1=\$2; WL_RUN_$1=\$3"; }
define_workloads() {
    local newer="touch -d @$((EPOCH + 50)) src/a.txt src/sub/c.txt"
    W a_new "tree" "pemrix a arc.lzh src"
    W a_add "tree; fx arc.lzh; echo new >src/new.txt" "pemrix a arc.lzh src/new.txt src/sub"
    W a_lh5 "tree" "pemrix --method=lh5 a arc.lzh src"
    W a_level2 "tree; fx arc2.lzh; echo new >src/new.txt" "pemrix --header-level=2 a arc2.lzh src"
    W a_tmp "tree; fx arc.lzh; mkdir t; echo new >src/new.txt" "TMP=t pemrix a arc.lzh src/new.txt"
    W a_stdout "tree" "pemrix a - src >out.lzh"
    W u "tree; fx arc.lzh; $newer" "pemrix u arc.lzh src"
    W f "tree; fx arc.lzh; $newer" "pemrix f arc.lzh src"
    W m "tree; fx arc.lzh; $newer" "pemrix m arc.lzh src/sub src/a.txt"
    W m_new "tree" "pemrix m new.lzh src"
    W d "fx arc.lzh" "pemrix d arc.lzh src/a.txt src/sub"
    W d_big "fx bigarc.lzh" "pemrix d bigarc.lzh big/lines.txt"
    W c "fx arc.lzh" "pemrix c arc.lzh"
    W c_lh5 "fx arc.lzh" "pemrix --method=lh5 c arc.lzh"
    W x "fx arc2.lzh" "pemrix x arc2.lzh"
    W x_level0 "fx arc.lzh" "pemrix x arc.lzh"
    W x_over "tree; fx arc.lzh" "pemrix xf arc.lzh"
    W x_ask "tree; fx arc.lzh" "printf 'y\nn\nA\n' | pemrix x arc.lzh"
    W x_C "fx arc.lzh; mkdir out" "pemrix -C out x arc.lzh"
    W x_stdin "fx arc.lzh" "pemrix x - <arc.lzh"
    W e "fx arc.lzh" "pemrix e arc.lzh"
    W t "fx arc5.lzh" "pemrix t arc5.lzh"
    W t_big "fx bigarc.lzh" "pemrix t bigarc.lzh"
    W t_stdin "fx arc.lzh" "cat arc.lzh | pemrix t -"
    W p "fx arc.lzh" "pemrix p arc.lzh src/a.txt src/sub"
    W p_pager "fx arc.lzh" "pemrix ppcat arc.lzh src/sub/c.txt"
    W v "fx arc2.lzh" "pemrix v arc2.lzh"
    W l_json "fx arc.lzh" "pemrix --json l arc.lzh src/sub nothere"
    W u_tmp "tree; fx arc.lzh; mkdir t; $newer" "TMP=t pemrix u arc.lzh src"
    W u_link "tree; mkdir real; fx arc.lzh; mv arc.lzh real/; ln -s real/arc.lzh arc.lzh; $newer" "pemrix u arc.lzh src"
    W m_tree "tree; fx arc.lzh; $newer" "pemrix m arc.lzh src"
    W d_tmp "fx arc5.lzh; mkdir t" "TMP=t pemrix d arc5.lzh src/sub"
    W c_stdout "fx arc.lzh" "pemrix c - <arc.lzh >out.lzh"
    W x_level1 "fx arc5.lzh" "pemrix x arc5.lzh src/sub src/a.txt"
    W x_big "fx bigarc.lzh" "pemrix x bigarc.lzh"
    W u_tmp_other_fs "tree; fx arc.lzh; smalldisk t 4m; $newer" "TMP=t pemrix u arc.lzh src"
    W a_backup "tree; fx arc.lzh; echo old >arc.bak; echo new >src/new.txt" "pemrix a arc.lzh src/new.txt"
    W d_all "fx arc.lzh" "pemrix d arc.lzh src"
    W a_files_from_stdin "tree; fx arc.lzh; $newer" "printf 'src/a.txt\\nsrc/sub\\n' | pemrix --files-from=- --exclude='*.bin' u arc.lzh"
    W p_pager_stdin "fx arc.lzh" "pemrix ppcat - src/sub/c.txt src/a.txt <arc.lzh"
    W files_from "fx arc.lzh; printf 'src/a.txt\nsrc/sub\n' >list" "pemrix --files-from=list x arc.lzh"
}

# The errors a call is made to fail with.
errors_of() {
    case $1 in
    openat | open) echo "EACCES ENOENT ELOOP EXDEV EMFILE" ;;
    openat2) echo "EACCES ELOOP EXDEV EAGAIN" ;;
    write | pwrite64 | writev) echo "ENOSPC EIO EINTR" ;;
    read | pread64 | readv) echo "EIO EINTR" ;;
    fsync | fdatasync) echo "EIO EINVAL EROFS" ;;
    close) echo "EIO EINTR" ;;
    newfstatat | fstat | statx | lstat | stat) echo "EIO ENOENT" ;;
    lseek) echo "ESPIPE EINVAL" ;;
    getdents64) echo "EIO" ;;
    linkat | link) echo "EPERM EXDEV EEXIST" ;;
    renameat | renameat2 | rename) echo "EXDEV EIO EEXIST ENOENT" ;;
    unlinkat | unlink | rmdir) echo "EBUSY ENOENT" ;;
    mkdir | mkdirat) echo "EACCES ENOSPC EEXIST" ;;
    fchmod | fchmodat | fchown | fchownat | chmod | chown) echo "EPERM" ;;
    utimensat | futimesat) echo "EPERM" ;;
    ftruncate) echo "EIO" ;;
    copy_file_range | sendfile | splice) echo "EXDEV EIO EINVAL" ;;
    flock) echo "ENOLCK EWOULDBLOCK EINTR" ;;
    fcntl) echo "EINVAL" ;;
    ioctl) echo "ENOTTY EIO" ;;
    statfs | fstatfs) echo "ENOSYS" ;;
    chdir | fchdir) echo "EACCES" ;;
    getcwd) echo "ENOENT" ;;
    readlink | readlinkat) echo "EIO EINVAL" ;;
    symlinkat | symlink) echo "EPERM" ;;
    access | faccessat | faccessat2) echo "EACCES" ;;
    pipe2 | pipe | dup | dup2 | dup3) echo "EMFILE" ;;
    clone | clone3 | vfork | fork) echo "EAGAIN" ;;
    wait4) echo "ECHILD" ;;
    fallocate) echo "ENOSPC" ;;
    getrandom) echo "ENOSYS" ;;
    sched_getaffinity) echo "EINVAL" ;;
    mmap) echo "ENOMEM" ;;
    *) ;;
    esac
}
# The calls whose interruption is tried (a signal on the way into the call).
SIGNAL_CALLS=" openat write read fsync linkat renameat renameat2 unlinkat newfstatat copy_file_range mkdirat mkdir "

# Every occurrence of a call made up to 40 times; of one made more often, the first 20, 8
# spread over the rest and the last 4.
sample() {
    local n=$#
    if [ "$n" -le 40 ]; then echo "$@"; return; fi
    local all=("$@") picks=() i
    for ((i = 0; i < 20; i++)); do picks+=("${all[$i]}"); done
    for ((i = 1; i <= 8; i++)); do picks+=("${all[$((20 + (n - 24) * i / 9))]}"); done
    for ((i = n - 4; i < n; i++)); do picks+=("${all[$i]}"); done
    printf '%s\n' "${picks[@]}" | sort -nu | paste -sd' '
}

# The census of a workload: OLD's system calls in it (all threads, fds shown with their
# paths) into CENSUS/trace; the workload runs in CENSUS/w.
take_census() {
    local census=$1 setup=$2 cmd=$3
    mkdir -p "$census/w"
    (
        cd "$census/w" || exit 1
        export PATH="$R/bin-old:$PATH" TZ=UTC LC_ALL=C PEMRIX_THREADS=1
        unset TMP
        D=$census
        eval "$setup" >/dev/null 2>&1 </dev/null
        strace() { command strace -f -qq -y -o "$census/trace" "$@"; }
        pemrix() { strace -- "$R/bin-old/pemrix" "$@"; }
        eval "$cmd" >/dev/null 2>&1 </dev/null
        if [ -f "$census/mounts" ]; then
            while read -r m; do umount "$m"; done <"$census/mounts"
        fi
    )
}

# The setup and command of workload $2 of table $1 (WL or TW) into the caller's setup and
# cmd, its census taken into census; false when the census made no trace.
census_of() {
    local setup_var=$1_SETUP_$2 run_var=$1_RUN_$2
    setup=${!setup_var} cmd=${!run_var} census=$R/census/$2
    take_census "$census" "$setup" "$cmd"
    [ -f "$census/trace" ] || { echo "census of $2 made no trace" >&2; return 1; }
}

injection_scenarios() {
    local w
    for w in "${WORKLOADS[@]}"; do
        local setup cmd census
        census_of WL "$w" || continue
        # Ordinal of every call of a name among the calls of that name (all threads), and
        # whether it is one of the program's own (not the loader's, not a memory call).
        awk '{
                line = $0; sub(/^[0-9]+ +/, "", line)
                if (line ~ /^<\.\.\. /) next
                name = line; sub(/\(.*/, "", name)
                if (name !~ /^[a-z_0-9]+$/) next
                count[name]++
                if (line ~ /\/lib\/|ld\.so|\/usr\/lib/) next
                print name, count[name]
            }' "$census/trace" >"$census/calls"
        local call
        for call in $(cut -d' ' -f1 "$census/calls" | sort -u); do
            local errs
            errs=$(errors_of "$call")
            [ -n "$errs" ] || continue
            local ords
            ords=$(sample $(awk -v c="$call" '$1 == c { print $2 }' "$census/calls"))
            local e o
            for e in $errs; do
                for o in $ords; do
                    S "inject-$w-$call-$e-$o" "$setup" "pemrix() { inject $call error=$e $o pemrix \"\$@\"; }; $cmd"
                done
            done
            # A failure that persists from one occurrence on (a disk that stays full).
            case $call in
            write | read | openat | newfstatat)
                local first
                first=$(awk -v c="$call" '$1 == c { print $2; exit }' "$census/calls")
                S "inject-$w-$call-${errs%% *}-${first}plus" "$setup" \
                    "pemrix() { inject $call error=${errs%% *} ${first}+ pemrix \"\$@\"; }; $cmd"
                ;;
            esac
            if [[ $SIGNAL_CALLS == *" $call "* ]]; then
                # SIGINT at every sampled occurrence, SIGTERM at the first and the last.
                local s last=${ords##* }
                for o in $ords; do
                    for s in SIGINT SIGTERM; do
                        [ $s = SIGINT ] || [ "$o" = "${ords%% *}" ] || [ "$o" = "$last" ] || continue
                        S "signal-$w-$call-$s-$o" "$setup" "pemrix() { inject $call signal=$s $o pemrix \"\$@\"; }; $cmd"
                    done
                done
            fi
        done
    done
}

# Workloads on several threads, where the order of calls across threads varies: a call is
# made to fail by the file it touches (strace -P, by its name as given and by its full
# path), at its first and last occurrence on that file.
THREADED=()
TW() { THREADED+=("$1"); eval "TW_SETUP_$1=\$2; TW_RUN_$1=\$3"; }
define_threaded_workloads() {
    local newer="touch -d @$((EPOCH + 50)) src/a.txt src/b.bin src/sub/c.txt"
    TW a_threads "tree" "PEMRIX_THREADS=4 pemrix a arc.lzh src"
    TW a_lh5_threads "tree; cp -a $R/fix/big ." "PEMRIX_THREADS=4 pemrix --method=lh5 a arc.lzh src big"
    TW u_threads "tree; fx arc.lzh; $newer" "PEMRIX_THREADS=4 pemrix u arc.lzh src"
    TW m_threads "tree; fx arc.lzh; $newer" "PEMRIX_THREADS=4 pemrix m arc.lzh src"
    TW x_threads "fx arc2.lzh" "PEMRIX_THREADS=4 pemrix x arc2.lzh"
    TW x0_threads "fx arc.lzh" "PEMRIX_THREADS=4 pemrix x arc.lzh"
    TW x_big_threads "fx bigarc.lzh" "PEMRIX_THREADS=4 pemrix x bigarc.lzh"
    TW x_over_threads "tree; fx arc5.lzh" "PEMRIX_THREADS=4 pemrix xf arc5.lzh"
    TW t_threads "fx bigarc.lzh" "PEMRIX_THREADS=4 pemrix t bigarc.lzh"
    TW d_threads "fx bigarc.lzh" "PEMRIX_THREADS=4 pemrix d bigarc.lzh big/noise.bin"
    TW c_threads "fx arc.lzh" "PEMRIX_THREADS=4 pemrix --method=lh6 c arc.lzh"
}

path_injection_scenarios() {
    local w
    for w in "${THREADED[@]}"; do
        local setup cmd census
        census_of TW "$w" || continue
        # One line a call on a file of the workload's folder: call, path relative to the
        # folder, the name as the call gave it ("-" for a descriptor), and its occurrence
        # among the calls of that name on that file.
        python3 - "$census/trace" "$census/w" >"$census/paths" <<'PY'
import os, re, sys
trace, top = sys.argv[1], os.path.realpath(sys.argv[2])
PATH_CALLS = {"openat", "open", "newfstatat", "statx", "stat", "lstat", "unlinkat", "unlink", "rmdir", "mkdirat",
              "mkdir", "renameat", "renameat2", "rename", "linkat", "link", "symlinkat", "readlinkat", "utimensat",
              "fchmodat", "fchownat", "faccessat", "faccessat2", "access", "chdir", "truncate", "statfs"}
count = {}
for line in open(trace, errors="replace"):
    m = re.match(r"\d+ +([a-z_0-9]+)\((.*)", line)
    if not m:
        continue
    name, args = m.groups()
    fds = re.findall(r"\d+<([^>]*)>", args)
    lit = re.match(r'(?:(?:AT_FDCWD|\d+<[^>]*>), )?"([^"]*)"', args) if name in PATH_CALLS else None
    if lit:
        given = lit.group(1)
        if given.startswith("/"):
            target = given
        elif args.startswith("AT_FDCWD") or args.startswith('"'):
            target = os.path.join(top, given)
        elif fds:
            target = os.path.join(fds[0], given)
        else:
            continue
    elif fds:
        given, target = "-", fds[0]
    else:
        continue
    target = os.path.normpath(target)
    if not (target + "/").startswith(top + "/") or target == top:
        continue
    rel = os.path.relpath(target, top)
    key = (name, rel, given)
    count[key] = count.get(key, 0) + 1
for (name, rel, given), n in sorted(count.items()):
    print(name, rel, given, n)
PY
        local call rel given n
        while read -r call rel given n; do
            local errs
            errs=$(errors_of "$call")
            [ -n "$errs" ] || continue
            case $call in openat | write | read | fsync) ;; *) errs=${errs%% *} ;; esac
            errs=$(echo "$errs" | cut -d' ' -f1-2)
            local filter="-P '$rel' -P \"\$PWD/$rel\""
            [ "$given" = - ] || [ "$given" = "$rel" ] || filter="$filter -P '$given'"
            local e o tag
            tag=$(printf '%s' "$rel" | tr -c 'A-Za-z0-9._' '_')
            for e in $errs; do
                for o in $(printf '%s\n' 1 "$n" | sort -nu); do
                    S "path-$w-$call-$tag-$e-$o" "$setup" \
                        "pemrix() { strace -f -qq -o /dev/null -e trace=$call $filter -e inject=$call:error=$e:when=$o -- pemrix \"\$@\"; }; $cmd"
                done
            done
        done <"$census/paths"
    done
}

make_fixtures >"$R/fix.log" 2>&1
basic_scenarios
SCENARIO_PREFIX=threads4- RUN_PREFIX="export PEMRIX_THREADS=4; " basic_scenarios
define_workloads
injection_scenarios
define_threaded_workloads
path_injection_scenarios
export R
cd "$R" || exit 2
fixtures_sum() { (cd "$R/fix" && find . -printf '%p %y %m %s %T@\n' | LC_ALL=C sort | sha256sum); }
FIXTURES=$(fixtures_sum)
ls scn | sed 's/\.sh$//' | LC_ALL=C sort >"$R/list"
COUNT=$(wc -l <"$R/list")
if [ -n "$LIST" ]; then cat "$R/list"; [ -n "$KEEP" ] || rm -rf "$R"; exit 0; fi
echo "failure_messages: $COUNT scenarios in $R ($JOBS side by side)" >&2
# Both builds run each scenario one after the other, so that load hits both alike.
awk '{ print $0 " old"; print $0 " new" }' "$R/list" |
    xargs -P "$JOBS" -L 1 sh -c 'timeout -k 5 60 "$0" --one "$R" "$1" "$2" || echo "$1 $2: runner failed" >&2' "$SELF"

# A runner stopped by its time limit leaves its small disks mounted.
for m in "$R"/old/*/mounts "$R"/new/*/mounts; do
    [ -f "$m" ] || continue
    while read -r point; do umount "$point" 2>/dev/null; done <"$m"
done
if [ "$(fixtures_sum)" != "$FIXTURES" ]; then
    echo "failure_messages: a scenario changed the fixtures: results may not hold" >&2
fi
DIFFERENT=0 KNOWN_DIFFERENT=0
: >"$R/differences"
: >"$R/known"
known_reason() {
    local regex reason
    while read -r regex reason; do
        case $regex in '' | '#'*) continue ;; esac
        if grep -qE -- "$regex" <<<"$1"; then echo "$reason"; return; fi
    done <"$KNOWN"
}
while read -r name; do
    what=
    for f in out err rc files; do
        if ! cmp -s "$R/old/$name/$f" "$R/new/$name/$f"; then what="$what $f"; fi
    done
    if [ -n "$what" ] && reason=$(known_reason "$name") && [ -n "$reason" ]; then
        KNOWN_DIFFERENT=$((KNOWN_DIFFERENT + 1))
        echo "$name:$what ($reason)" >>"$R/known"
    elif [ -n "$what" ]; then
        DIFFERENT=$((DIFFERENT + 1))
        {
            echo "=== $name:$what"
            sed -n '/^run() {$/,/^}$/p' "$R/scn/$name.sh" | sed '1d;$d' | sed 's/^/    run: /'
            for f in $what; do
                diff -a -u --label "old $f" --label "new $f" "$R/old/$name/$f" "$R/new/$name/$f" | head -30
            done
        } >>"$R/differences"
    fi
done <"$R/list"
echo "failure_messages: $COUNT scenarios, $DIFFERENT differ, $KNOWN_DIFFERENT more as known" >&2
if [ "$KNOWN_DIFFERENT" -gt 0 ]; then sed 's/^/known: /' "$R/known"; fi
if [ "$DIFFERENT" -gt 0 ]; then
    cat "$R/differences"
    echo "(results kept in $R)" >&2
    exit 1
fi
[ -n "$KEEP" ] || rm -rf "$R"
exit 0
