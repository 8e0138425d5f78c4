# The two entry points: `make demo` (install, build, run on the bundled sample) and `make check`
# (install, build, run every test). Both install what is missing first.
BUILD ?= build
SAMPLE ?= tests/fixtures/two-column.pdf
CMAKE_FLAGS ?=

.PHONY: deps build demo check bench clean python-install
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
