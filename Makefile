# PLANOX: build, test, demo, install. `make test` and `make demo` work on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
PREFIX ?= /usr/local
DESTDIR ?=

# The programs need only these; the test and benchmark frameworks are asked for by their targets.
BUILD_PACKAGES := cmake g++ make libpng-dev
BUILD_COMMANDS := cmake c++ make
TEST_PACKAGES := libgtest-dev libgmock-dev man-db groff-base
BENCH_PACKAGES := libbenchmark-dev
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_COMMANDS := clang++
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := mag stream container response

INSTALLED := bin/planox bin/zr7 share/man/man1/planox.1 share/man/man1/zr7.1

.PHONY: all build programs test sanitize demo bench fuzz install uninstall deps test-deps bench-deps fuzz-deps clean

all: build

# $(call ensure,PACKAGES,COMMANDS): with dpkg, installs the missing packages when run as root and
# otherwise says the one line to run; without dpkg (another distribution), checks that the
# commands are there and leaves the libraries to CMake.
define ensure
@if command -v dpkg >/dev/null 2>&1; then \
  missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
  if [ -n "$$missing" ]; then \
    if [ "$$(id -u)" = 0 ]; then apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
    else echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; fi; \
  fi; \
else \
  for c in $(2); do command -v $$c >/dev/null 2>&1 || { echo "$$c is needed to build PLANOX"; exit 1; }; done; \
fi
endef

deps:
	$(call ensure,$(BUILD_PACKAGES),$(BUILD_COMMANDS))
test-deps: deps
	$(call ensure,$(TEST_PACKAGES),)
bench-deps: deps
	$(call ensure,$(BENCH_PACKAGES),)
fuzz-deps: deps
	$(call ensure,$(FUZZ_PACKAGES),$(FUZZ_COMMANDS))

configure = cmake -S . -B $(1) $(2) >/dev/null

# Everything GoogleTest allows: the programs, and the tests when it is installed.
build: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DPLANOX_REQUIRE_GTEST=OFF)
	cmake --build $(BUILD) -j $(JOBS)

# Only the two programs.
programs: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DPLANOX_REQUIRE_GTEST=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target planox zr7

test: test-deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DPLANOX_REQUIRE_GTEST=ON)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

sanitize: test-deps
	$(call configure,$(SANITIZE_BUILD),-DCMAKE_BUILD_TYPE=Debug -DPLANOX_SANITIZE=ON -DPLANOX_REQUIRE_GTEST=ON)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS on its committed seeds (fuzz/corpus/<target>) and what it
# found before (FUZZ_BUILD/corpus/<target>). A crash, leak or sanitizer report stops with an error
# and leaves the input in fuzz/findings/. Paths are absolute: the response target changes directory.
fuzz: fuzz-deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLANOX_FUZZ=ON -DPLANOX_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@mkdir -p fuzz/findings
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  log=$(FUZZ_BUILD)/fuzz_$$t.log; \
	  $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=3 -print_final_stats=1 \
	    -artifact_prefix=$(abspath fuzz/findings)/$$t- $(abspath $(FUZZ_BUILD)/corpus/$$t) $(abspath fuzz/corpus/$$t) \
	    >$$log 2>&1; status=$$?; \
	  grep -E 'INITED|DONE|^stat::number_of_executed_units' $$log; \
	  if [ $$status -ne 0 ]; then tail -n 40 $$log; echo "fuzz_$$t: finding (exit status $$status), see fuzz/findings/"; exit 1; fi; \
	done

demo: programs
	bash samples/demo.sh $(BUILD)

install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)"/,$(INSTALLED))

# The core benchmarks, each shown as a ratio to one linear pass over the same bytes, then a batch
# of 1,000 jobs against the I/O floor (bench/README.md).
bench: bench-deps
	$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release -DPLANOX_BENCH=ON -DPLANOX_TESTS=OFF)
	cmake --build build-bench -j $(JOBS)
	build-bench/planox_bench --benchmark_repetitions=7 --benchmark_min_warmup_time=0.1 --benchmark_color=false
	bash bench/batch.sh build-bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-bench build-fuzz
