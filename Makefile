# PLANOX: build, test, demo. `make test` and `make demo` work on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize

DEBIAN_PACKAGES := cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev pkg-config
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := mag stream container response

.PHONY: all build test sanitize demo bench fuzz deps fuzz-deps clean

all: build

# Installs what is missing when run as root; otherwise says the one line to run.
deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; fi; \
	fi

fuzz-deps:
	@missing=""; for p in $(FUZZ_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPLANOX_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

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

demo: build
	bash samples/demo.sh $(BUILD)

# The core benchmarks, each shown as a ratio to one linear pass over the same bytes, then a batch
# of 1,000 jobs against the I/O floor (bench/README.md).
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPLANOX_BENCH=ON -DPLANOX_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	build-bench/planox_bench --benchmark_repetitions=7 --benchmark_min_warmup_time=0.1 --benchmark_color=false
	bash bench/batch.sh build-bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-bench build-fuzz
