import os
import subprocess
import sys

import pytest

import _quillstone
from conftest import FIXTURES, ROOT


def test_pip_installs_the_package_and_the_extension(tmp_path):
    pytest.importorskip("pip")
    pytest.importorskip("wheel")
    # The CMake build that made the extension under test is reused, so this costs a no-op build.
    build_dir = os.path.dirname(os.path.dirname(os.path.abspath(_quillstone.__file__)))
    env = os.path.join(tmp_path, "env")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", env],
                   check=True)
    python = os.path.join(env, "bin", "python")
    clean = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run(
        [python, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-cache-dir",
         "--no-index", "--quiet", ROOT],
        env=dict(clean, QUILLSTONE_BUILD_DIR=build_dir, PIP_DISABLE_PIP_VERSION_CHECK="1"),
        capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr

    # Outside the checkout, with nothing on PYTHONPATH: only the installed copy can be found.
    code = ("import _quillstone, quillstone, quillstone.batch, sys; "
            "print(_quillstone.__file__); print(quillstone.__file__); print(quillstone.__version__)")
    shown = subprocess.run([python, "-c", code], env=clean, capture_output=True, text=True,
                           cwd=tmp_path, check=True).stdout.split()
    assert shown[0].startswith(env) and shown[0].endswith("_quillstone.abi3.so")
    assert shown[1].startswith(env) and shown[2] == _quillstone.__version__

    out = tmp_path / "out"
    paper = os.path.join(FIXTURES, "tables.pdf")
    batch = subprocess.run([os.path.join(env, "bin", "quillstone-batch"), paper, str(out)],
                           env=clean, capture_output=True, text=True, cwd=tmp_path)
    assert batch.returncode == 0, batch.stderr
    assert (out / "tables.md").read_text() == _quillstone.to_markdown(paper)
