# The two commands of the README do all the set-up:
#   make run URL=<address>   install, build, start the window on that page
#   make test                install, build, run every test
BUILD_DIR  ?= build
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build test run package bench fuzz clean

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

clean:
	rm -rf $(BUILD_DIR) fuzz-build
