#!/bin/sh
# An editor as most of them save: the new text goes into a file beside the old one, which is then
# renamed over it. Notes the file it edited in $SORVEL_EDITOR_LOG.
file=$1
{ printf 'edited on the desktop\n'; cat "$file"; } > "$file.new" && mv -f "$file.new" "$file"
printf '%s\n' "$file" >> "${SORVEL_EDITOR_LOG:-/dev/null}"
