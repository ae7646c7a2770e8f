# Two entry points: `make run` (the app against the bundled demo server) and `make test` (every test).
# Both install what is missing first (scripts/install-deps), then build out of tree under build/.

.PHONY: run test deps test-app test-opener fuzz screenshots

deps:
	@scripts/install-deps

run: deps
	@scripts/run-demo

# Runs both programs' suites and the bounded fuzz runs even when one fails, and fails if any did.
test: deps
	@rc=0; scripts/test-app || rc=1; scripts/test-opener || rc=1; \
	 scripts/fuzz-app || rc=1; scripts/fuzz-opener || rc=1; exit $$rc

test-app: deps
	@scripts/test-app

test-opener: deps
	@scripts/test-opener

# Pictures of every screen and dialog of the app at 360x640 and 1280x800, under build/screenshots/
# (not part of make test; test_screenshots takes and checks the same pictures in its build folder).
screenshots: deps
	@scripts/screenshots

# Longer fuzzing campaigns (not part of make test): FUZZ_SECONDS per target, default one hour.
fuzz: deps
	@rc=0; scripts/fuzz-app --campaign $${FUZZ_SECONDS:-3600} || rc=1; \
	 scripts/fuzz-opener --campaign $${FUZZ_SECONDS:-3600} || rc=1; exit $$rc
