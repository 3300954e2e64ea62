# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands a newcomer needs:
#   make run    installs what is missing, builds and starts Varnelle
#   make test   installs what is missing, builds with the sanitizers and runs every test
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-san

BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
PACKAGE_BUILD ?= build-pkg
# Seconds each fuzzer runs in make fuzz.
FUZZ_SECONDS ?= 60

.PHONY: run build test bench fuzz demo package deps clean format format-check

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNELLE_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/varnelle $(ARGS)

test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVARNELLE_SANITIZE=ON -DVARNELLE_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# Varnelle against a pretend console on this machine (see scripts/demo); CONSOLE=nevolutionx
# (or lithiumx, unleashx, emulator) plays the FTP server of that console dashboard.
CONSOLE ?= standard
demo: build
	DEMO_CONSOLE=$(CONSOLE) scripts/demo ./$(BUILD)/varnelle $(ARGS)

# Benchmarks against reference tools in the same run (see bench/); make test runs each
# once at a tiny size.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVARNELLE_TESTS=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target bench_diskscan bench_ftp bench_console bench_images bench_filter bench_rename
	./$(BENCH_BUILD)/bench/bench_diskscan
	./$(BENCH_BUILD)/bench/bench_ftp
	./$(BENCH_BUILD)/bench/bench_console
	./$(BENCH_BUILD)/bench/bench_images
	./$(BENCH_BUILD)/bench/bench_filter
	./$(BENCH_BUILD)/bench/bench_rename

# Every parser's libFuzzer harness (fuzz/), FUZZ_SECONDS each, on a copy of its corpus.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVARNELLE_FUZZ=ON -DVARNELLE_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The C++ files as .clang-format lays them out: format rewrites them, format-check
# (run by CI) fails on any file that differs.
CXX_FILES = $(shell git ls-files '*.cpp' '*.h')
# The Debian package $(PACKAGE_BUILD)/varnelle_<version>_amd64.deb (see packaging/), built
# with the flags Debian builds its packages with, hardening included.
package: deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all && \
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DVARNELLE_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && fakeroot cpack -G DEB

format: deps
	clang-format -i $(CXX_FILES)

format-check: deps
	clang-format --dry-run --Werror $(CXX_FILES)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
