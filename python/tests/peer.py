"""The peer simulator (Debian's libmujoco) through ctypes: load an MJCF file,
start from its first key frame, step, and read the generalized positions and
velocities back from its formatted data dump (its C structs have no stable
layout to read directly)."""

import contextlib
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


@contextlib.contextmanager
def loaded(mjcf_path):
    """The library with the file's model and a fresh data of it, both freed on
    leaving."""
    mj = _library()
    error = ctypes.create_string_buffer(1000)
    model = mj.mj_loadXML(str(mjcf_path).encode(), None, error, len(error))
    if not model:
        raise RuntimeError(error.value.decode())
    data = mj.mj_makeData(model)
    try:
        yield mj, model, data
    finally:
        mj.mj_deleteData(data)
        mj.mj_deleteModel(model)


def read_sections(mj, model, data, names):
    """The named sections of the data's formatted dump."""
    with tempfile.TemporaryDirectory() as folder:
        dump_path = pathlib.Path(folder) / "data.txt"
        mj.mj_printFormattedData(model, data, str(dump_path).encode(), b"%.9g")
        dump = dump_path.read_text()
    return tuple(_section(dump, name) for name in names)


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
    with loaded(mjcf_path) as (mj, model, data):
        mj.mj_resetDataKeyframe(model, data, 0)
        for _ in range(steps):
            mj.mj_step(model, data)
        return read_sections(mj, model, data, sections)


def ray_heights(mjcf_path, points, top=100.0):
    """The z where a ray cast straight down from (x, y, top) first meets the
    model's geometries at its initial pose, per point (x, y); NaN for a miss."""
    with loaded(mjcf_path) as (mj, model, data):
        mj.mj_forward.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        mj.mj_ray.restype = ctypes.c_double
        mj.mj_ray.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_double),
                              ctypes.POINTER(ctypes.c_double), ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                              ctypes.POINTER(ctypes.c_int)]
        mj.mj_forward(model, data)
        down = (ctypes.c_double * 3)(0.0, 0.0, -1.0)
        hit = ctypes.c_int(-1)
        heights = []
        for x, y in points:
            start = (ctypes.c_double * 3)(x, y, top)
            distance = mj.mj_ray(model, data, start, down, None, 1, -1, ctypes.byref(hit))
            heights.append(top - distance if distance >= 0 else float("nan"))
    return heights


GEOM = 5  # mjOBJ_GEOM


def forward(mjcf_path, sections, geoms=0):
    """The named sections of the data dump after forward kinematics at key
    frame 0 (no step), and the world velocity [wx, wy, wz, vx, vy, vz] of the
    origin of each of the first `geoms` geometries."""
    with loaded(mjcf_path) as (mj, model, data):
        mj.mj_forward.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        mj.mj_objectVelocity.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_double), ctypes.c_int]
        mj.mj_resetDataKeyframe(model, data, 0)
        mj.mj_forward(model, data)
        velocities = []
        for geom in range(geoms):
            velocity = (ctypes.c_double * 6)()
            mj.mj_objectVelocity(model, data, GEOM, geom, velocity, 0)
            velocities.append(list(velocity))
        return read_sections(mj, model, data, sections) + (velocities,)
