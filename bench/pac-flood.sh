#!/bin/sh
# The PAC server's rate while 2,000 idle connections reconnect whenever closed, as a share of
# its own rate alone, beside nginx's. Usage: pac-flood.sh BUILD [ROUNDS] [SECONDS]
exec sh "$(dirname "$0")/pac-serve.sh" "${1:-build}" "${2:-4}" "${3:-5}" flood
