#!/usr/bin/env bash
# Benchmark of the join (not run by the tests): time from the opener's start to the
# installer's launch, as ratios against bare curl downloads of the same files and against a
# minimal WinINet program making the same three requests in the same prefix; then, with the
# client installed, the time from the opener's start to the client's launch against a bare
# process that starts the same client.
exec "$(cd "$(dirname "$0")/../.." && pwd)/scripts/demo-opener" --bench
