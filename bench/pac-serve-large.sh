#!/bin/sh
# Serving a 1.1 MB PAC: CPU per request against nginx with sendfile. Usage: pac-serve-large.sh BUILD
exec sh "$(dirname "$0")/pac-serve.sh" "${1:-build}" "${2:-6}" "${3:-5}" large
