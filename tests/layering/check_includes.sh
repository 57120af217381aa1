#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a folder that the table in src/README.md
# does not allow it, when a folder has no row there, or when a system header other than the
# C++ standard library's is included outside platform.
set -u
src=${1:?usage: check_includes.sh SRC_DIR}
declare -A allowed
while IFS= read -r line; do
    folder=$(printf '%s\n' "$line" | awk -F'|' '{print $2}' | tr -d ' `')
    others=$(printf '%s\n' "$line" | awk -F'|' '{print $3}' | tr -d ' `' | tr ',' ' ')
    [ "$others" = "(nothing)" ] && others=""
    allowed[$folder]="$folder $others"
done < <(grep -E '^\| `[a-z_]+` \|' "$src/README.md")

status=0
for dir in "$src"/*/; do
    folder=$(basename "$dir")
    if [ -z "${allowed[$folder]+set}" ]; then
        echo "src/$folder has no row in src/README.md"
        status=1
        continue
    fi
    while IFS=: read -r file number text; do
        target=$(printf '%s\n' "$text" | sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p')
        if [ -n "$target" ]; then
            case " ${allowed[$folder]} " in
            *" $target "*) ;;
            *) echo "${file#"$src"/}:$number: $folder may not include $target"; status=1 ;;
            esac
        elif [ "$folder" != platform ] && printf '%s\n' "$text" | grep -qE '^#include <[a-z_/]+\.h>'; then
            echo "${file#"$src"/}:$number: system header outside platform: $text"
            status=1
        elif printf '%s\n' "$text" | grep -qE '^#include "[^/]*"'; then
            echo "${file#"$src"/}:$number: include without its folder: $text"
            status=1
        fi
    done < <(grep -HnE "^#include" "$dir"*.h "$dir"*.cpp 2>/dev/null)
done
[ $status -eq 0 ] && echo "includes follow src/README.md"
exit $status
