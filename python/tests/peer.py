"""The peer simulator (Debian's libmujoco) through ctypes: load an MJCF file,
start from its first key frame, step, and read the generalized positions and
velocities back from its formatted data dump (its C structs have no stable
layout to read directly)."""

import ctypes
import pathlib
import tempfile

LIBRARY = "libmujoco.so.2.2.2"


def available():
    try:
        ctypes.CDLL(LIBRARY)
        return True
    except OSError:
        return False


def _library():
    mj = ctypes.CDLL(LIBRARY)
    mj.mj_loadXML.restype = ctypes.c_void_p
    mj.mj_loadXML.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    mj.mj_makeData.restype = ctypes.c_void_p
    mj.mj_makeData.argtypes = [ctypes.c_void_p]
    mj.mj_resetDataKeyframe.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    mj.mj_step.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    mj.mj_printFormattedData.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    mj.mj_deleteData.argtypes = [ctypes.c_void_p]
    mj.mj_deleteModel.argtypes = [ctypes.c_void_p]
    return mj


def _section(dump, name):
    lines = dump.splitlines()
    start = lines.index(name) + 1
    values = []
    for line in lines[start:]:
        if not line.strip():
            break
        values.extend(float(v) for v in line.split())
    return values


def step(mjcf_path, steps, sections=("QPOS", "QVEL")):
    """The named sections of the data dump (by default qpos and qvel) after
    `steps` steps from key frame 0."""
    mj = _library()
    error = ctypes.create_string_buffer(1000)
    model = mj.mj_loadXML(str(mjcf_path).encode(), None, error, len(error))
    if not model:
        raise RuntimeError(error.value.decode())
    data = mj.mj_makeData(model)
    try:
        mj.mj_resetDataKeyframe(model, data, 0)
        for _ in range(steps):
            mj.mj_step(model, data)
        with tempfile.TemporaryDirectory() as folder:
            dump_path = pathlib.Path(folder) / "data.txt"
            mj.mj_printFormattedData(model, data, str(dump_path).encode(), b"%.9g")
            dump = dump_path.read_text()
    finally:
        mj.mj_deleteData(data)
        mj.mj_deleteModel(model)
    return tuple(_section(dump, name) for name in sections)
