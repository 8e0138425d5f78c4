# The two entry points: `make demo` (install, build, run on the bundled sample) and `make check`
# (install, build, run every test). Both install what is missing first.
BUILD ?= build
SAMPLE ?= tests/fixtures/two-column.pdf
CMAKE_FLAGS ?=

.PHONY: deps build demo check check-sanitize check-tsan bench clean python-install
PYTHON ?= python3

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLSTONE_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)

demo: build
	$(BUILD)/quillstone convert $(SAMPLE)

check: build
	cd $(BUILD) && ctest --output-on-failure -j 2

# The whole test suite and the damaged-PDF walk built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (CMake preset `sanitize`, into build-sanitize). Slower than `make
# check`; see the README's development section.
check-sanitize:
	@scripts/install-deps.sh --sanitizers
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# The tests that convert on several threads at once, built with clang under ThreadSanitizer
# (preset `tsan`, into build-tsan): the task pool at several sizes and the Python module
# converting in 8 threads. Any report fails the run.
TSAN_GTESTS ?= ParallelMap.*:RunWithHelpers.*:ConvertWith.*:ExtractSideBySide.*:ExtractFrom.*
TSAN_PYTESTS ?= concurrent or keyboard
TSAN_OPTIONS_CHECK = suppressions=$(CURDIR)/tests/sanitizers/tsan.supp second_deadlock_stack=1
check-tsan:
	@scripts/install-deps.sh --sanitizers
	cmake --preset tsan
	cmake --build --preset tsan --target quillstone_tests quillstone _quillstone quillstone_python_host
	TSAN_OPTIONS="$(TSAN_OPTIONS_CHECK)" \
		build-tsan/tests/quillstone_tests --gtest_filter='$(TSAN_GTESTS)'
	TSAN_OPTIONS="$(TSAN_OPTIONS_CHECK)" PYTHONPATH=build-tsan/python:python \
		build-tsan/python/quillstone_python_host -m pytest -q -p no:cacheprovider \
		tests/python -k '$(TSAN_PYTESTS)'

# `pip install .` into $(PYTHON), reusing the extension just built in $(BUILD). Dependencies come
# from Debian (scripts/install-deps.sh), so pip is not asked to fetch any; Debian's own python3
# marks its site-packages as managed by apt, which the variable overrides for this one package.
python-install: build
	@$(PYTHON) -c "import setuptools, wheel" 2>/dev/null || { \
		echo "$(PYTHON) lacks setuptools or wheel to build with; PYTHON=/usr/bin/python3 has them" >&2; \
		exit 1; }
	QUILLSTONE_BUILD_DIR=$(abspath $(BUILD)) PIP_BREAK_SYSTEM_PACKAGES=1 \
		$(PYTHON) -m pip install --no-build-isolation --no-deps .

# Extraction alone, then the whole conversion, each against mutool's text extraction; then batch
# throughput on one and two threads and on a local Dask cluster.
bench: build
	bench/extract.sh $(BUILD)/quillstone
	bench/convert.sh $(BUILD)/quillstone
	PYTHONPATH=$(BUILD)/python:python $(PYTHON) bench/batch.py $(BUILD)/quillstone

clean:
	rm -rf $(BUILD)
