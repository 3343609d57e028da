"""velorin._bake_ibl_map on the software Vulkan driver."""
import re
import struct
import zlib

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
    # The whole path, past its NUL, as the message's last part.
    with pytest.raises(RuntimeError) as raised:
        velorin._bake_ibl_map("sky\x00.hdr", str(tmp_path / "out"))
    assert str(raised.value) == (f"failed to bake {tmp_path / 'out' / 'specular.ktx2'} with glTF IBL Sampler: "
                                 "path contains an interior NUL byte: sky\x00.hdr")


@pytest.mark.parametrize("make, message", [
    (lambda path: path.write_text("sky, blue\n"),
     r"sky\.hdr is not an image the panorama reader knows \(Radiance HDR, PNG, JPEG, \.\.\.\): unknown image type"),
    (lambda path: path.mkdir(), r"panorama .*sky\.hdr is not a regular file"),
], ids=["text", "folder"])
def test_a_file_that_holds_no_panorama_says_what_is_wrong_with_it(tmp_path, make, message):
    """Not "not found": the file is there."""
    sky = tmp_path / "sky.hdr"
    make(sky)
    with pytest.raises(RuntimeError, match=r"^failed to bake .*specular\.ktx2 with glTF IBL Sampler: "
                                           r"InputPanoramaFileNotFound: .*" + message + "$"):
        velorin._bake_ibl_map(str(sky), str(tmp_path / "ibl"), sample_count=16)


HEADER_0x0 = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 0\n"  # 45 bytes


def png_1x1(path):
    """One grey RGB pixel: 69 bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(b"\x00\x80\x80\x80")) + chunk(b"IEND", b""))


@pytest.mark.parametrize("make, message", [
    # An empty panorama once made a zero-byte staging buffer; one taller than the
    # device's image limit overran the driver's heap; a huge one took gigabytes.
    (lambda path: path.write_bytes(HEADER_0x0), r"panorama 0×0 is empty$"),
    (lambda path: write_hdr(path, 1, 65536, (1.0, 1.0, 1.0)),
     r"panorama 1×65536 exceeds the device's 2D image limit \d+$"),
    (lambda path: path.write_bytes(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4096 +X 4096\n"),
     r"panorama 4096×4096 needs about 2808 MiB to bake, more than the cap of 2048 MiB$"),
    # Its cube face of 0 texels failed the bake with "InvalidArgument: InvalidArgument".
    (png_1x1, r"panorama 1×1 is too small to bake: its cube map needs a panorama at least 4 texels high$"),
])
def test_panoramas_refused_before_any_gpu_buffer(tmp_path, make, message):
    """Refused naming the panorama, the file at fault, after the output the bake was for."""
    sky = tmp_path / "sky.hdr"
    make(sky)
    with pytest.raises(RuntimeError, match=r"^failed to bake .*specular\.ktx2 with glTF IBL Sampler: InvalidArgument: "
                                           + re.escape(f"{sky}: ") + message):
        velorin._bake_ibl_map(str(sky), str(tmp_path / "ibl"), sample_count=16)
    assert not any((tmp_path / "ibl").iterdir())


@pytest.mark.parametrize("keep, rows", [(0.75, "its pixel data holds 24 of its 32 rows"),
                                        (0.1, "its pixel data holds 3 of its 32 rows"),
                                        (0.0, "its pixel data holds 0 of its 32 rows"),
                                        (-20, "it ends inside its header")],
                         ids=["75%", "10%", "header only", "inside the header"])
def test_a_cut_radiance_file_is_refused_naming_it(tmp_path, keep, rows):
    """A panorama cut inside its pixels baked with zeros for the missing texels, and one cut inside its header
    was "not found": both are refused as too short, naming the file."""
    sky = tmp_path / "sky.hdr"
    write_hdr(sky, 64, 32, (1.0, 0.5, 0.25))
    whole = sky.read_bytes()
    header = len(whole) - 64 * 32 * 4
    sky.write_bytes(whole[:header + keep] if keep < 0 else whole[:header + int(64 * 32 * 4 * keep)])
    with pytest.raises(RuntimeError) as raised:
        velorin._bake_ibl_map(str(sky), str(tmp_path / "ibl"), sample_count=16)
    assert str(raised.value).endswith(f"with glTF IBL Sampler: InvalidArgument: {sky}: Radiance HDR file too short: "
                                      + rows), str(raised.value)
    assert not any((tmp_path / "ibl").iterdir())


def test_a_run_length_panorama_cut_inside_a_run_is_refused(tmp_path):
    """Rows coded as runs, the file cut inside the second row: the decoder waited forever for the run's end."""
    sky = tmp_path / "sky.hdr"
    row = bytes([2, 2, 0, 16]) + b"".join(bytes([128 + 16, value]) for value in (200, 100, 50, 129))
    sky.write_bytes(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8 +X 16\n" + row + row[:7])
    with pytest.raises(RuntimeError, match=r"Radiance HDR file too short: its pixel data holds 1 of its 8 rows$"):
        velorin._bake_ibl_map(str(sky), str(tmp_path / "ibl"), sample_count=16)


def test_sample_count_zero_is_refused(tmp_path):
    sky = tmp_path / "sky.hdr"
    write_hdr(sky, 8, 4, (1.0, 1.0, 1.0))
    with pytest.raises(ValueError, match="^sample_count must be positive$"):
        velorin._bake_ibl_map(str(sky), str(tmp_path / "ibl"), sample_count=0)
    assert not (tmp_path / "ibl").exists()
