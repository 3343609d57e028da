import pathlib
import struct
import zlib

import numpy as np
import pytest

import velorin

REPO = pathlib.Path(__file__).resolve().parents[2]
SCENES = pathlib.Path(__file__).resolve().parent / "scenes"


def _public_robots():
    """The public collection kept beside the checkout (its meshes are too large
    to keep here), laid out as published so that package:// paths resolve."""
    for folder in REPO.parents:
        robots = folder / "shared" / "fixtures" / "public-robots" / "example-robot-data" / "robots"
        if robots.is_dir():
            return robots
    return None


PUBLIC_ROBOTS = _public_robots()


def public_robot_path(relative):
    """A file of the public collection; the test is skipped where it is not on this machine."""
    if PUBLIC_ROBOTS is None or not (PUBLIC_ROBOTS / relative).is_file():
        pytest.skip(f"{relative} of the public robots is not on this machine")
    return PUBLIC_ROBOTS / relative


def read_png(path):
    """The RGB pixels of an 8-bit RGB or RGBA PNG, as the renderer saves them."""
    data = path.read_bytes()
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert depth == 8 and colour in (2, 6)
    channels = 4 if colour == 6 else 3
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(height, 1 + width * channels).astype(np.int32)
    rows = np.zeros((height, width * channels), np.int32)
    above = np.zeros(width * channels, np.int32)
    for y in range(height):
        kind, line = raw[y, 0], raw[y, 1:].copy()
        if kind == 1:  # Sub: a running sum along each channel
            line = np.cumsum(line.reshape(width, channels), axis=0).reshape(-1) & 255
        elif kind == 2:  # Up
            line = (line + above) & 255
        elif kind in (3, 4):  # Average, Paeth: each byte needs the one decoded before it
            for x in range(width * channels):
                left = line[x - channels] if x >= channels else 0
                if kind == 3:
                    line[x] = (line[x] + (left + above[x]) // 2) & 255
                    continue
                corner = above[x - channels] if x >= channels else 0
                guess = left + above[x] - corner
                near = min((abs(guess - left), 0, left), (abs(guess - above[x]), 1, above[x]),
                           (abs(guess - corner), 2, corner))[2]
                line[x] = (line[x] + near) & 255
        rows[y] = above = line
    return rows.reshape(height, width, channels)[..., :3] / 255.0


def load(path):
    return velorin._load_model_from_mjcf_urdf_file(str(path))


@pytest.fixture(scope="module")
def pendulum():
    return load(REPO / "models" / "pendulum.kvr.json")


@pytest.fixture(scope="module")
def free_body():
    return load(SCENES / "free_body.kvr.json")


@pytest.fixture(scope="module")
def arm():
    return load(REPO / "models" / "arm7.kvr.json")


@pytest.fixture(scope="module")
def bulk():
    """Two free bodies, a mocap, a body fixed to the world, a hinge and a ball, four actuator kinds."""
    return load(SCENES / "bulk.xml")
