#!/bin/sh
# yqvisibility_test.sh <plug-in>: a plug-in that links klv, yqkqr, qelrepo and qelsys exports none of
# their symbols (so two cabinets never share or collide on them), only its own C function.
set -e
# Instantiations of the standard library's templates (std::...) are left out: identical in
# every plug-in, they are the compiler's to share.
exported=$(nm -D --defined-only "$1" | awk '{print $3}' | c++filt |
  grep -E '^((typeinfo( name)?|vtable|VTT) for )?(Yq|yq[A-Z]|klv|qelrepo|qelsys|yqkqr_detail)' |
  grep -v '^yqProbe$' || true)
if [ -n "$exported" ]; then
  echo "exported by $1:"
  echo "$exported"
  exit 1
fi
nm -D --defined-only "$1" | grep -q ' yqProbe$' || { echo "yqProbe missing"; exit 1; }
echo "no symbol of klv, yqkqr or qelrepo is exported"
