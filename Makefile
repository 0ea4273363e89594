# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps build release-build test test-fast test-asan test-release install-check run bench bench-fpga screenshot format format-check tidy lint clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

# Every test, run on the configuration the programs ship in: the packager's (Release,
# -O3), built with warnings as errors so that a new diagnostic there cannot go unnoticed.
# Then the unit tests (all but the Verilog simulations) once more under ASan and UBSan,
# then the programs of that same build installed into a staging prefix and checked.
# The format and clang-tidy checks come first: they fail in seconds or minutes, not after
# the whole suite.
test: release-build
	$(MAKE) --no-print-directory lint
	cd $(RELEASE_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory install-check

# The quick check while working: the developer build, without the simulations.
test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE sim

# Line tables only (-g1): all that a sanitizer's report needs, at four fifths of the build.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON -DCORVANE_GUI=OFF -DCORVANE_BENCH=OFF -DCORVANE_SIM_TESTS=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE sim

# The Release build with the suites and the benchmarks (the suites run its programs).
release-build: deps
	cmake -S . -B $(RELEASE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON -DBUILD_TESTING=ON -DCORVANE_BENCH=ON
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# The Release programs installed into a staging prefix and checked there.
test-release: release-build
	$(MAKE) --no-print-directory install-check

install-check:
	rm -rf $(RELEASE_BUILD)/stage
	cmake --install $(RELEASE_BUILD) --prefix $(RELEASE_BUILD)/stage
	scripts/check-install $(RELEASE_BUILD)/stage

run: build
	@if [ -x $(BUILD)/corvane ]; then \
	    exec $(BUILD)/corvane; \
	elif [ -x $(BUILD)/corvane-cli ]; then \
	    $(BUILD)/corvane-cli --coefficients "3,0,-25,0,150,256*" -o $(BUILD)/filter.v; \
	else \
	    echo "built; no front end yet"; \
	fi

screenshot: build
	scripts/screenshot $(BUILD)

bench: build
	$(BUILD)/corvane_bench

# Corvane against word-level adder trees on FPGAs (bench/fpga/README.md); not part of
# `make test`. Needs nextpnr-ice40 and IceStorm, which scripts/install-fpga-deps installs.
# BENCH_FPGA_FLAGS passes options on, e.g. "--variants", "--filters c --seeds 1" or
# "--filters held --seeds 1 --reuse" (the held-out filters; --reuse keeps earlier figures).
BENCH_FPGA_FLAGS ?=
bench-fpga: deps
	scripts/install-fpga-deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS) --target corvane-cli
	python3 bench/fpga/fpga_bench.py --cli $(BUILD)/corvane-cli --work $(BUILD)/bench-fpga -j 4 $(BENCH_FPGA_FLAGS)

FORMAT_FILES = $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')

format:
	clang-format -i $(FORMAT_FILES)

# The habits CI keeps (part of `make test`): every source file as `make format` leaves
# it, and clang-tidy's bug-prone and performance checks (.clang-tidy says which, and why
# not the others) clean on src/, with the Release build's compile commands. The compiler
# options clang does not know (GCC's) are not findings.
lint: format-check tidy

format-check:
	clang-format --dry-run -Werror $(FORMAT_FILES)

tidy: release-build
	run-clang-tidy -p $(RELEASE_BUILD) -j $(JOBS) -quiet \
	    -extra-arg=-Wno-unknown-warning-option '$(CURDIR)/src/'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD)
