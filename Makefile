# Entry points of both programs. Each installs what it is missing first (scripts/install-deps:
# the app's targets only the app's packages), then builds out of tree under build/.
# `make help` lists the targets; the scripts they run are in scripts/ (each says its options
# with --help).

.PHONY: help run test deps deps-app deps-opener test-app test-opener fuzz screenshots \
        demo-opener bench bench-app bench-opener stress-opener format format-check compile-commands

help: ## this list
	@awk -F':.*## ' '/^[a-z-]+:.*## / { printf "  make %-17s %s\n", $$1, $$2 }' $(MAKEFILE_LIST)

run: deps-app ## the app against the demo server it starts (sign in as demo/demo)
	@scripts/demo-app

test: deps ## every test of both programs and a bounded fuzz run of each, then the time of each part
	@scripts/test

test-app: deps-app ## the app's tests (scripts/test-app -R NAME runs one)
	@scripts/test-app

test-app-sanitize: deps-app ## the app's unit tests (no window) under ASan and UBSan
	@scripts/test-app-sanitize

test-opener: deps-opener ## the opener's three builds and all its tests, 32-bit runs included
	@scripts/test-opener

deps: ## install every Debian package both programs need (root or sudo)
	@scripts/install-deps all

deps-app: ## install only what the app needs: no Windows tool chain, no emulator
	@scripts/install-deps app

deps-opener: ## install what the opener needs and register the 32-bit emulator
	@scripts/install-deps opener

screenshots: deps-app ## pictures of every screen and dialog of the app under build/screenshots/
	@scripts/screenshots

demo-opener: deps-opener ## the opener's whole join under Wine against the doubles, with screenshots
	@scripts/demo-opener

# Longer fuzzing campaigns: FUZZ_SECONDS per target, one hour by default.
fuzz: deps ## fuzzing campaigns of both programs (FUZZ_SECONDS per target, default 3600)
	@rc=0; scripts/fuzz-app --campaign $${FUZZ_SECONDS:-3600} || rc=1; \
	 scripts/fuzz-opener --campaign $${FUZZ_SECONDS:-3600} || rc=1; exit $$rc

bench: deps ## every benchmark of both programs, ending with one table of figures and goals
	@scripts/bench

bench-app: deps-app ## the app's benchmarks alone (Release build in build/bench)
	@scripts/bench-app

bench-opener: deps-opener ## the opener's benchmarks alone (download and join)
	@scripts/bench-opener

stress-opener: deps-opener ## the opener's exit stress: twenty stops each way under stalls (~5 min)
	@scripts/stress-opener

format: ## rewrite the C++ sources with clang-format (each program's .clang-format)
	@scripts/format

format-check: ## list the C++ sources clang-format would change; fails if any
	@scripts/format --check

compile-commands: ## build/compile_commands.json of the app and the opener, for language servers
	@scripts/compile-commands
