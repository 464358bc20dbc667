"""The libraries under test: VESKSTAT_TEST_SIMULATED and VESKSTAT_TEST_REAL
name them (the build's libveskstat-sim.so and libveskstat.so)."""
from __future__ import annotations

import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent


def _library(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} names no library")
    return path


def run_python(code: str, variable: str, **environment: str) -> subprocess.CompletedProcess[str]:
    """The code in a fresh interpreter: the simulated library reads its
    variables once, when it loads."""
    env = dict(os.environ, **environment)
    env["VESKSTAT_LIBRARY"] = _library(variable)
    env["PYTHONPATH"] = str(HERE.parent)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          check=False)
