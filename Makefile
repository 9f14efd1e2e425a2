# The two commands of the README do all the set-up:
#   make run URL=<address>   install, build, start the window on that page
#   make test                install, build, run every test
BUILD_DIR  ?= build
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build test run package bench fuzz fuzz-long clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -z "$(URL)" ]; then echo "usage: make run URL=<address>"; exit 2; fi
	@if [ -x $(BUILD_DIR)/bin/lanternix ]; then \
	  exec $(BUILD_DIR)/bin/lanternix "$(URL)"; \
	else \
	  echo "Built. The window (build/bin/lanternix) is not part of this build yet."; \
	fi

# A Debian package of the installed copy, in $(BUILD_DIR).
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

bench: deps
	@scripts/install-deps --bench
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DLANTERNIX_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@for b in $(BUILD_DIR)/bin/bench_*; do echo "== $$b"; $$b; done

# The fuzz targets are listed once, in fuzz/Targets.cmake. Each gets a
# working corpus under fuzz-build/corpus/, started from the committed one.
FUZZ_TARGETS := $(shell sed -n 's/^set(LANTERNIX_FUZZ_TARGETS \(.*\))/\1/p' fuzz/Targets.cmake)

fuzz: deps
	@CC=clang CXX=clang++ CXXFLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
	  cmake -S . -B fuzz-build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANTERNIX_FUZZ=ON -DLANTERNIX_TESTS=OFF >/dev/null
	@cmake --build fuzz-build -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do mkdir -p fuzz-build/corpus/$$t && cp -n fuzz/corpus/$$t/* fuzz-build/corpus/$$t/; done
	@echo "run one, e.g.: fuzz-build/bin/fuzz_ini_file fuzz-build/corpus/ini_file -max_total_time=600"
	@echo "targets: $(FUZZ_TARGETS)"

# Every fuzz target at once, in the background at the lowest priority (they
# take only what is idle), each for FUZZ_SECONDS, under ASan and UBSan. Each
# logs to fuzz-build/logs/NAME.log (its last lines: executions, cov and ft),
# and a crash's input lands beside it as NAME-crash-...
FUZZ_SECONDS ?= 3700
fuzz-long: fuzz
	@mkdir -p fuzz-build/logs
	@for t in $(FUZZ_TARGETS); do \
	  nohup nice -n 19 fuzz-build/bin/fuzz_$$t fuzz-build/corpus/$$t -max_total_time=$(FUZZ_SECONDS) \
	    -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=fuzz-build/logs/$$t- \
	    > fuzz-build/logs/$$t.log 2>&1 & \
	done
	@echo "started: $(FUZZ_TARGETS); logs in fuzz-build/logs/"

clean:
	rm -rf $(BUILD_DIR) fuzz-build
