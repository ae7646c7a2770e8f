#!/usr/bin/env bash
# Benchmark of the join (not run by the tests): time from the opener's start to the
# installer's launch, as a ratio against bare curl downloads of the same files in the same run.
exec "$(cd "$(dirname "$0")/../.." && pwd)/scripts/demo-opener" --bench
