# Two entry points: `make run` (the app against the bundled demo server) and `make test` (every test).
# Both install what is missing first (scripts/install-deps), then build out of tree under build/.

.PHONY: run test deps test-app test-opener

deps:
	@scripts/install-deps

run: deps
	@scripts/run-demo

# Runs both programs' suites even when the first one fails, and fails if either did.
test: deps
	@rc=0; scripts/test-app || rc=1; scripts/test-opener || rc=1; exit $$rc

test-app: deps
	@scripts/test-app

test-opener: deps
	@scripts/test-opener
