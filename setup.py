"""Builds the native extension `_quillstone` with CMake and installs it with the `quillstone`
package, so that the usual way of installing a Python package works from a checkout:

    pip install --no-build-isolation .

The build needs no network: setuptools and wheel come from the system (Debian's
python3-setuptools and python3-wheel), CMake and the libraries from scripts/install-deps.sh. The
extension is built in build-pip/ (or in an existing CMake build directory named by
QUILLSTONE_BUILD_DIR, which `make python-install` uses to reuse the tree it just built).
"""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    # One version for the library, the command line and the package: the one CMake declares.
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(quillstone VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Builds the extension target with CMake instead of compiling sources itself."""

    def build_extension(self, ext):
        build_dir = os.environ.get("QUILLSTONE_BUILD_DIR") or os.path.join(ROOT, "build-pip")
        build_dir = os.path.abspath(build_dir)
        if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
            subprocess.check_call([
                "cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                "-DCMAKE_BUILD_TYPE=Release", "-DQUILLSTONE_TESTS=OFF",
                "-DPython3_EXECUTABLE=" + sys.executable])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "_quillstone",
                               "--parallel", jobs])
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(build_dir, "python", "_quillstone.abi3.so"), target)


# setuptools builds in the source tree; its scratch goes beside CMake's, not into build/.
os.makedirs(os.path.join(ROOT, "build-setuptools"), exist_ok=True)

setup(
    name="quillstone",
    version=version(),
    description="Structured text (Markdown, Typst, JSON, plain text) from born-digital "
                "scientific PDFs",
    python_requires=">=3.8",
    package_dir={"": "python"},
    packages=["quillstone"],
    ext_modules=[Extension("_quillstone", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["tqdm"],
    extras_require={"dask": ["distributed"]},
    entry_points={"console_scripts": ["quillstone-batch = quillstone.batch:main"]},
    options={"bdist_wheel": {"py_limited_api": "cp38"}},
    zip_safe=False,
)
