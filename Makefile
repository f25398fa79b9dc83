# PLANOX: build, test, demo, install. `make test` and `make demo` work on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
PREFIX ?= /usr/local
DESTDIR ?=

# The programs need only these; the test and benchmark frameworks are asked for by their targets.
BUILD_PACKAGES := cmake g++ make libpng-dev libgif-dev libwebp-dev libdeflate-dev libimagequant-dev
BUILD_COMMANDS := cmake c++ make
TEST_PACKAGES := libgtest-dev libgmock-dev man-db groff-base strace file shared-mime-info python3-pil imagemagick e2fsprogs mount ffmpeg apngdis \
  gifsicle apngasm webp chromium python3-dev pybind11-dev python3-pytest python3-venv python3-setuptools python3-wheel
BENCH_PACKAGES := libbenchmark-dev gifsicle apngasm webp imagemagick
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_COMMANDS := clang++
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := mag stream container response

# The Python package is built for this Python (Debian's own, which python3-pil belongs to) and
# installed where it looks under PREFIX (python/install_dir.py).
PYTHON ?= /usr/bin/python3
PYTHON_DIR = $(shell $(PYTHON) python/install_dir.py 2>/dev/null)

INSTALLED := bin/planox bin/zr7 share/man/man1/planox.1 share/man/man1/zr7.1
# What tells other tools about the formats (identify/).
INSTALLED += share/planox/planox.magic share/mime/packages/planox.xml share/thumbnailers/planox.thumbnailer

.PHONY: all build programs test sanitize tsan demo bench fuzz install uninstall deps test-deps bench-deps fuzz-deps \
  web web-deps web-libs node-deps web-serve web-test kaitai-test clean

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

configure = cmake -S . -B $(1) -DPython3_EXECUTABLE=$(PYTHON) $(2) >/dev/null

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

# The batch's threads under ThreadSanitizer: the tests that run batches on several threads (a
# report makes planox's standard error and exit status differ, and so fails them), and the
# in-process ones of the memo and the response file. Not the tests that count a run's system
# calls: the sanitizer's runtime makes calls of its own. A few minutes.
TSAN_TESTS := BatchThreads|StoppedRun\.(AtRandom|WhileWaiting|Flushes)|ResponseFile|ResponseReader|LoadMemo|ParallelAppend\.Sixteen
tsan: test-deps
	$(call configure,$(TSAN_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLANOX_TSAN=ON -DPLANOX_REQUIRE_GTEST=ON)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target planox zr7 test_driver test_container test_mag
	TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir $(TSAN_BUILD) --output-on-failure --no-tests=error \
	  -j $(JOBS) -R '$(TSAN_TESTS)'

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

# The Python module too, when the build found Python's headers and pybind11.
install: programs
	@if grep -q '^PLANOX_PYTHON_INSTALL_DIR' $(BUILD)/CMakeCache.txt; then cmake --build $(BUILD) -j $(JOBS) --target planox_python; fi
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)"/,$(INSTALLED))
	@if [ -n "$(PYTHON_DIR)" ]; then rm -rf "$(DESTDIR)$(PREFIX)/$(PYTHON_DIR)/planox"; fi
	@rmdir "$(DESTDIR)$(PREFIX)/share/planox" 2>/dev/null || true
	@if [ -z "$(DESTDIR)" ] && [ -d "$(PREFIX)/share/mime/packages" ] && command -v update-mime-database >/dev/null; then \
	  update-mime-database "$(PREFIX)/share/mime"; fi

# The core benchmarks, each shown as a ratio to one linear pass over the same bytes, then a batch
# of 1,000 jobs against the I/O floor, and 10,000 on the batch's threads (bench/README.md).
bench: bench-deps
	$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release -DPLANOX_BENCH=ON -DPLANOX_TESTS=OFF)
	cmake --build build-bench -j $(JOBS)
	build-bench/planox_bench --benchmark_repetitions=7 --benchmark_min_warmup_time=0.1 --benchmark_color=false
	bash bench/batch.sh build-bench
	bash bench/pipeline.sh build-bench
	bash bench/outputs.sh build-bench
	bash bench/mag_view.sh build-bench
	build-bench/png_levels
	bash bench/mag_files.sh build-bench
	@if [ -d build-bench/python/planox ]; then $(PYTHON) bench/python_bench.py build-bench; fi

# ---- the web page: the core compiled to wasm with Debian's emscripten (web/README in README.md)
WEB_BUILD ?= build-web
WEB_SITE := $(WEB_BUILD)/site
WEB_PORT ?= 8016
# The node on PATH does not see Debian's own node modules (acorn) without this.
EMXX := NODE_PATH=/usr/share/nodejs em++
# Shift-JIS through tables of our own (common/sjis_table): the C library's iconv would bring
# the tables of every CJK character set.
# Two wasm modules. The core, loaded on every visit (viewing, converting), is built for size (-Os):
# -O2 and -O3 make a conversion only about 1.2 times as fast for 20 KB more (bench/README.md),
# and a step still costs well under a millisecond of replay. zr7's encoders with the replay
# beneath them are fetched only when the page first exports, and built for speed (-O2: a GIF
# export twice as fast as at -Os). Objects depend on this Makefile, so a change of flags
# rebuilds them.
WEB_OPT := -Os
WEB_EXPORT_OPT := -O2
WEB_CXXFLAGS := -std=c++20 -I. -I$(WEB_BUILD)/libs/include -Wall -Wextra -Wshadow -Werror -MMD -MP -DPLANOX_SJIS_TABLES
# Whole folders: the core, planox's own start (driver/), the inspection core beneath zr7 and zr7's
# encoders (export/; png2mag's colour reduction and the thumbnails are not the page's).
WEB_FOLDERS := common mag encoder container inspect export driver web
WEB_SOURCES := $(filter-out driver/main.cpp common/sjis_iconv.cpp export/quantize.cpp export/thumbnail.cpp,\
  $(wildcard $(addsuffix /*.cpp,$(WEB_FOLDERS))))
WEB_EXPORT_SOURCES := $(filter export/% web/export_calls.cpp,$(WEB_SOURCES))
WEB_CORE_SOURCES := $(filter-out $(WEB_EXPORT_SOURCES),$(WEB_SOURCES))
WEB_CORE_OBJECTS := $(patsubst %.cpp,$(WEB_BUILD)/obj/%.o,$(WEB_CORE_SOURCES))
WEB_EXPORTER_OBJECTS := $(patsubst %.cpp,$(WEB_BUILD)/obj-export/%.o,\
  $(WEB_EXPORT_SOURCES) $(filter-out driver/% web/%,$(WEB_CORE_SOURCES)))
# giflib, libdeflate, libwebp, libpng and zlib from Debian's sources of the versions zr7 links.
WEB_LIBS := $(addprefix $(WEB_BUILD)/libs/lib/,libgif.a libwebpmux.a libwebp.a libdeflate.a libpng.a libz.a)
web_comma := ,
web_space := $(subst ,, )
web_functions = $(subst $(web_space),$(web_comma),$(addprefix _,$(1)))
WEB_CORE_FUNCTIONS := malloc free pw_run pw_read_container pw_render pw_decode_mag pw_view_mag pw_text pw_pixels \
  pw_palette_colours pw_mag_names pw_hold pw_held_check pw_held_render pw_release
WEB_EXPORT_FUNCTIONS := malloc free pe_animation_begin pe_animation_step pe_animation_finish pe_animation_give \
  pe_animation_results pe_animation_release pe_encode_png pe_text
WEB_LDFLAGS := -sMODULARIZE=1 -sEXPORT_ES6=1 -sALLOW_MEMORY_GROWTH=1
WEB_CORE_LDFLAGS := $(WEB_OPT) $(WEB_LDFLAGS) -sENVIRONMENT=web -sEXPORT_NAME=createPlanoxCore -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS \
  -sEXPORTED_FUNCTIONS=$(call web_functions,$(WEB_CORE_FUNCTIONS))
# The exports run in the page's workers (web/export_worker.js) as well as in the page itself.
WEB_EXPORT_LDFLAGS := $(WEB_EXPORT_OPT) $(WEB_LDFLAGS) -sENVIRONMENT=web,worker -sEXPORT_NAME=createPlanoxExport \
  -sEXPORTED_FUNCTIONS=$(call web_functions,$(WEB_EXPORT_FUNCTIONS))
WEB_PAGE_FILES := index.html style.css favicon.svg $(filter-out playwright.config.js,$(notdir $(wildcard web/*.js)))
WEB_SAMPLES := $(wildcard samples/*.mag) samples/pal.rgb samples/demo.rsp

# $(call ensure_commands,COMMAND:PACKAGE ...): the packages of the commands not on PATH, installed
# when run as root, else the one line to run. By command, not by package: node and npm may come
# from outside Debian.
define ensure_commands
@missing=""; for pair in $(1); do command -v $${pair%%:*} >/dev/null || missing="$$missing $${pair#*:}"; done; \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
  else echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; fi; \
fi
endef

# Tools of the page and its tests, each installed only when missing (as root), else the one line;
# dpkg-source (dpkg-dev) unpacks the libraries' Debian sources for web/libraries.sh.
web-deps:
	$(call ensure_commands,em++:emscripten chromium:chromium npm:npm dpkg-source:dpkg-dev xz:xz-utils)
node-deps:
	$(call ensure_commands,npm:npm)

# The libraries first: the encoders include their headers. Fetched and built once, then again
# only when an installed version or the flags change (the script keeps a stamp of each).
web-libs: web-deps deps
	NODE_PATH=/usr/share/nodejs bash web/libraries.sh $(WEB_BUILD) $(WEB_EXPORT_OPT)

$(WEB_BUILD)/obj/%.o: %.cpp Makefile
	@mkdir -p $(dir $@)
	$(EMXX) $(WEB_OPT) $(WEB_CXXFLAGS) -c $< -o $@

$(WEB_BUILD)/obj-export/%.o: %.cpp Makefile
	@mkdir -p $(dir $@)
	$(EMXX) $(WEB_EXPORT_OPT) $(WEB_CXXFLAGS) -c $< -o $@

-include $(WEB_CORE_OBJECTS:.o=.d) $(WEB_EXPORTER_OBJECTS:.o=.d)

$(WEB_SITE)/planox_core.js: $(WEB_CORE_OBJECTS)
	@mkdir -p $(WEB_SITE)
	$(EMXX) $(WEB_CORE_LDFLAGS) $(WEB_CORE_OBJECTS) -o $@

$(WEB_SITE)/planox_export.js: $(WEB_EXPORTER_OBJECTS) $(WEB_LIBS)
	@mkdir -p $(WEB_SITE)
	$(EMXX) $(WEB_EXPORT_LDFLAGS) $(WEB_EXPORTER_OBJECTS) $(WEB_LIBS) -o $@

web: web-libs
	$(MAKE) --no-print-directory -j $(JOBS) $(WEB_SITE)/planox_core.js $(WEB_SITE)/planox_export.js
	@mkdir -p $(WEB_SITE)/samples
	@# Page files of an earlier build that the page no longer has go first.
	@find $(WEB_SITE) -maxdepth 1 -name '*.js' ! -name planox_core.js ! -name planox_export.js -delete
	cp $(addprefix web/,$(WEB_PAGE_FILES)) $(WEB_SITE)/
	cp $(WEB_SAMPLES) $(WEB_SITE)/samples/
	@du -cb $(WEB_SITE)/*.* | tail -1 | awk '{print "site: " $$1 " bytes in $(WEB_SITE)"}'

web-serve: web
	@echo "PLANOX page at http://127.0.0.1:$(WEB_PORT)/"
	cd $(WEB_SITE) && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# In Chromium: the API against the native programs, and the page used as a person would.
web-test: web build
	cd web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
	cd web && WEB_SITE=$(abspath $(WEB_SITE)) NATIVE_BUILD=$(abspath $(BUILD)) npx playwright test

# The Kaitai Struct descriptions of docs/ compiled and read back against zr7. make test runs the same
# test when node is there and skips it otherwise; this target installs node first, so it never skips.
kaitai-test: node-deps build
	bash docs/kaitai/run_test.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-bench build-fuzz build-python $(WEB_BUILD)
