#!/usr/bin/env bash
# Proves that scripts/install-deps.sh installs everything a build tree and the
# tests use, so that a fresh machine builds what this one built:
#
#     scripts/check-deps.sh BUILD_DIR [--install-script FILE]
#
# - every header under /usr/include that the tree's objects include (the
#   compiler's dependency records, `ninja -t deps`), mapped to its package by
#   `dpkg -S`;
# - every program the tests run: those the tests name where they spawn them
#   (subprocess calls, shutil.which and CMake's find_program) and the window
#   tests' X tools, looked up in the system's program folders only (a copy in
#   /usr/local is not what the set-up installs).
#
# Each package must be listed by the install script or be a hard dependency
# (Depends or Pre-Depends, recursively) of a listed one; Essential packages are
# on every Debian system. Exits 1 naming each missing package (and each header
# or program no package owns), 0 when all is well.
set -euo pipefail
export LC_ALL=C  # byte order for sort, join and comm; and sed at full speed over the records

usage="usage: scripts/check-deps.sh BUILD_DIR [--install-script FILE]"
repo=$(cd "$(dirname "$0")/.." && pwd)
install_script=scripts/install-deps.sh
build_dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --install-script) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; install_script=$(realpath "$2"); shift 2 ;;
    -h | --help) echo "$usage"; echo "Proves that the install script installs every header and program the tree and its tests use."; exit 0 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) [ -z "$build_dir" ] || { echo "$usage" >&2; exit 2; }; build_dir=$1; shift ;;
  esac
done
[ -n "$build_dir" ] || { echo "$usage" >&2; exit 2; }
if [ ! -f "$build_dir/build.ninja" ]; then
  echo "check-deps: $build_dir is not a Ninja build tree (no build.ninja)" >&2
  exit 2
fi

# The window tests drive X through these, whichever helper spawns them.
window_programs=(Xvfb xauth xvfb-run import xwd xdotool)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$repo" && bash "$install_script" --list) | sort -u > "$work/listed"
if [ ! -s "$work/listed" ]; then
  echo "check-deps: $install_script --list printed no package" >&2
  exit 2
fi

# What the listed packages bring along: the recursive hard dependencies. A
# package name stands at the start of a line; virtual ones are in <>.
xargs apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances < "$work/listed" 2>/dev/null |
  sed -n 's/^<\{0,1\}\([^ <>:]*\).*/\1/p' > "$work/reachable"
dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" {print $1}' >> "$work/reachable"
sort -u -o "$work/reachable" "$work/reachable"

# Headers: the tree's recorded dependencies under /usr/include, `..` folded.
ninja -C "$build_dir" -t deps 2>/dev/null | grep -F ' /usr/include/' | sed 's/^ *//' | sort -u |
  xargs -r realpath -m --no-symlinks | sort -u > "$work/headers"
if [ ! -s "$work/headers" ]; then
  echo "check-deps: $build_dir holds no header dependencies (is it built?)" >&2
  exit 2
fi

# Programs: the literal names the tests spawn, and the window tools.
{
  printf '%s\n' "${window_programs[@]}"
  grep -rhozP '(subprocess\.\w+\(\s*\[\s*|shutil\.which\(\s*)["'"'"']\K[^"'"'"'\s/]+' \
    "$repo/python/tests" "$repo/fixtures" "$repo"/src/*/tests 2>/dev/null | tr '\0' '\n' || true
  grep -rhoP 'find_program\(\s*\w+\s+\K[^\s)$]+' "$repo/cmake" "$repo/CMakeLists.txt" \
    "$repo"/src/*/CMakeLists.txt "$repo"/src/*/tests/CMakeLists.txt 2>/dev/null || true
} | sort -u > "$work/program_names"
: > "$work/programs"
: > "$work/unowned"
while read -r name; do
  [ -n "$name" ] || continue
  found=
  for folder in /usr/bin /usr/sbin /bin /sbin; do
    if [ -x "$folder/$name" ]; then
      # Alternatives (ImageMagick's import) point at the owned file.
      found=$(readlink -f "$folder/$name")
      break
    fi
  done
  if [ -z "$found" ]; then
    echo "program $name (run by the tests) is not installed" >> "$work/unowned"
  else
    printf '%s %s\n' "$found" "$name" >> "$work/programs"
  fi
done < "$work/program_names"

# Owners by file, cached in the tree while the package database stays as it
# was (an install or removal rewrites dpkg's status file); the files the cache
# does not hold go to one dpkg-query.
cut -d' ' -f1 "$work/programs" | cat "$work/headers" - | sort -u > "$work/files"
cache="$build_dir/check-deps-owners.tsv"
: > "$work/owner_by_file"
if [ -f "$cache" ] && [ "$cache" -nt /var/lib/dpkg/status ]; then
  sort -t$'\t' -k1,1 -u "$cache" | join -t$'\t' - "$work/files" > "$work/owner_by_file"
fi
cut -f1 "$work/owner_by_file" | comm -23 "$work/files" - > "$work/to_query"
xargs -r dpkg-query -S < "$work/to_query" 2> /dev/null | grep -v '^diversion ' |
  awk '{ i = index($0, ": /"); print substr($0, i + 2) "\t" substr($0, 1, i - 1) }' >> "$work/owner_by_file" || true
sort -t$'\t' -k1,1 -u -o "$work/owner_by_file" "$work/owner_by_file"
cp "$work/owner_by_file" "$cache.new" 2>/dev/null && mv "$cache.new" "$cache" || true

# A file is covered when one of its owners is listed or brought along.
missing=$(
  awk -F'\t' 'FILENAME != "-" { known[$0] = 1; next }
    { n = split($2, owners, ", "); ok = 0
      for (i = 1; i <= n; i++) { sub(/:.*/, "", owners[i]); if (owners[i] in known) ok = 1 }
      if (!ok) print owners[1] "\t" $1 }' "$work/listed" "$work/reachable" - < "$work/owner_by_file" | sort -u
)
cut -f1 "$work/owner_by_file" | comm -23 "$work/files" - | while read -r file; do
  echo "$file is owned by no package (installed by hand?)"
done >> "$work/unowned"

status=0
if [ -n "$missing" ]; then
  status=1
  echo "check-deps: packages the build or the tests use that $install_script does not install:" >&2
  # One line a package, with up to three of the files that need it.
  printf '%s\n' "$missing" | awk -F'\t' '
    $1 != last { if (last != "") print ")"; printf "  %s (%s", $1, $2; last = $1; n = 1; next }
    n < 3 { printf ", %s", $2 } { n++ }
    END { if (last != "") print ")" }' >&2
fi
if [ -s "$work/unowned" ]; then
  status=1
  sed 's/^/check-deps: /' "$work/unowned" >&2
fi
if [ "$status" -eq 0 ]; then
  echo "check-deps: $(wc -l < "$work/headers") headers and $(wc -l < "$work/programs") programs, all installed by $install_script"
fi
exit "$status"
