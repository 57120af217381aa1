#!/usr/bin/env bash
# Fails when a file under src/ outside platform assigns errno. A failure's cause travels in
# the result of the call that failed; errno is read only right after a failed library call
# and handed on, never set to make a later message or caller pick it up.
set -u
src=${1:?usage: check_errno.sh SRC_DIR}
status=0
while IFS=: read -r file number text; do
    # Only code counts: what follows // is a comment.
    code=${text%%//*}
    if printf '%s\n' "$code" | grep -qE '(^|[^A-Za-z0-9_])errno[[:space:]]*([-+*/%&|^]|<<|>>)?=([^=]|$)'; then
        echo "${file#"$src"/}:$number: errno assigned outside platform: $text"
        status=1
    fi
done < <(find "$src" -path "$src/platform" -prune -o \( -name '*.h' -o -name '*.cpp' \) -print0 |
         xargs -0 grep -Hn 'errno' 2>/dev/null)
[ $status -eq 0 ] && echo "errno is assigned in platform only"
exit $status
