"""velorin._bake_ibl_map on the software Vulkan driver."""
import struct

import pytest

import velorin


def write_hdr(path, width, height, rgb):
    """A Radiance file of one colour, as flat (uncompressed) scanlines."""
    r, g, b = rgb
    exponent = 0
    biggest = max(rgb)
    import math
    mantissa, exponent = math.frexp(biggest)
    scale = mantissa * 256.0 / biggest
    pixel = bytes([int(r * scale), int(g * scale), int(b * scale), exponent + 128])
    header = f"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {height} +X {width}\n".encode()
    path.write_bytes(header + pixel * (width * height))


def test_bakes_both_maps(tmp_path):
    sky = tmp_path / "sky.hdr"
    write_hdr(sky, 64, 32, (1.0, 0.5, 0.25))
    diffuse, specular = velorin._bake_ibl_map(str(sky), str(tmp_path / "ibl"), sample_count=16)
    assert diffuse == str(tmp_path / "ibl" / "diffuse.ktx2")
    assert specular == str(tmp_path / "ibl" / "specular.ktx2")
    for name in ("specular.ktx2", "specular_brdf_lut.png", "diffuse.ktx2", "diffuse_brdf_lut.png"):
        data = (tmp_path / "ibl" / name).read_bytes()
        assert data
    assert (tmp_path / "ibl" / "diffuse.ktx2").read_bytes()[:12] == b"\xabKTX 20\xbb\r\n\x1a\n"


def test_failures_raise_runtime_error(tmp_path):
    with pytest.raises(RuntimeError, match=r"failed to bake .*specular\.ktx2 with glTF IBL Sampler: "
                                           r"InputPanoramaFileNotFound"):
        velorin._bake_ibl_map(str(tmp_path / "missing.hdr"), str(tmp_path / "out"))
    assert not (tmp_path / "out" / "diffuse.ktx2").exists()
