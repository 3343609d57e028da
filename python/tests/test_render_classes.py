"""velorin.render's value classes and exception classes (no render service)."""

import numpy as np
import pytest

import velorin
from velorin import render

RENDER_ERRORS = [
    # name, base, docstring
    ("RenderError", Exception, "Base class for all render errors"),
    ("RenderClosedError", render.RenderError, "Raise when the render app is closed"),
    ("InvalidArgumentError", render.RenderError, " Raise when the given arguments are invalid"),
    ("InvalidFileError", render.RenderError, "Raise when a file to be loaded is invalid"),
    ("OtherRenderError", render.RenderError, "Other render errors"),
]
VIEWER_ERRORS = [
    ("ViewerError", Exception, "Base exception for viewer errors"),
    ("ViewerLaunchError", velorin.viewer.ViewerError, "Raise when the viewer fails to launch"),
    ("ViewerInvalidArgumentError", velorin.viewer.ViewerError, "Raise when invalid arguments are provided"),
]


@pytest.mark.parametrize("module, name, base, doc", [(render, *e) for e in RENDER_ERRORS]
                         + [(velorin.viewer, *e) for e in VIEWER_ERRORS])
def test_exception_classes(module, name, base, doc):
    cls = getattr(module, name)
    assert cls.__bases__ == (base,)
    assert cls.__doc__ == doc
    prefix = "velorin.render" if module is render else "velorin.viewer"
    assert f"{cls.__module__}.{cls.__qualname__}" == f"{prefix}.{name}"
    assert getattr(module, name) is cls
    with pytest.raises(render.RenderError if module is render else velorin.viewer.ViewerError):
        raise cls("x")


def test_render_members_in_order():
    names = [n for n in vars(render) if not n.startswith("_")]
    expected = ["RenderApp", "Input", "RenderError", "RenderClosedError", "InvalidArgumentError", "InvalidFileError",
                "OtherRenderError", "RenderOpt", "Color", "RenderSettings", "Image", "CaptureTask", "RenderCamera",
                "SystemCamera"]
    assert [n for n in names if n in expected] == expected
    for cls in (render.RenderApp, render.Input, render.RenderOpt):
        assert cls.__module__ == "velorin.render"


FIELDS = ["simplify_render_mesh", "enable_shadow", "enable_ssao", "enable_ssgi", "enable_oit",
          "share_lights_between_envs"]


def fields(settings):
    return [getattr(settings, f) for f in FIELDS]


def test_render_settings_presets():
    assert fields(render.RenderSettings(False, True, True, True, False, True)) == fields(
        render.RenderSettings.quality())
    assert fields(render.RenderSettings(False, True, True, True, False)) != fields(render.RenderSettings.quality())
    assert fields(render.RenderSettings(True, False, False, False, True)) == fields(
        render.RenderSettings.performance())
    assert fields(render.RenderSettings.quality()) == [False, True, True, True, True, False]
    keyword = render.RenderSettings(simplify_render_mesh=True, enable_shadow=False, enable_ssao=False,
                                    enable_oit=True, share_lights_between_envs=False, enable_ssgi=True)
    assert fields(keyword) == [True, False, False, True, True, False]


def test_render_settings_fields():
    settings = render.RenderSettings.performance()
    settings.enable_oit = True
    settings.enable_ssgi = np.bool_(True)
    assert settings.enable_oit is True and settings.enable_ssgi is True
    with pytest.raises(TypeError, match="argument 'enable_shadow'"):
        settings.enable_shadow = 1
    with pytest.raises(TypeError, match="argument 'enable_ssao'"):
        render.RenderSettings(True, True, 0, True, True)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del settings.enable_oit
    with pytest.raises(TypeError):
        render.RenderSettings(True, True)


def test_color():
    color = render.Color.rgb(0.2, 0.4, 0.6)
    assert color.a == 1.0
    color.a = 0.5
    assert color.a == 0.5
    assert color.r == pytest.approx(0.2)
    white = render.Color.white()
    assert (white.r, white.g, white.b, white.a) == (1.0, 1.0, 1.0, 1.0)
    kept = render.Color.rgb(2.0, -1.0, 0.0)
    assert (kept.r, kept.g) == (2.0, -1.0)
    with pytest.raises(TypeError, match="No constructor defined for Color"):
        render.Color()
    with pytest.raises(TypeError, match="argument 'g'"):
        color.g = "x"
    # rgb names its argument as the properties do.
    with pytest.raises(TypeError, match="^argument 'r': must be real number, not str$"):
        render.Color.rgb("a", 0, 0)
    with pytest.raises(TypeError, match="^argument 'b': "):
        render.Color.rgb(0, 0, b=None)
    assert render.Color.rgb(r=1, g=0, b=0).r == 1.0
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del color.r


@pytest.mark.parametrize("cls", ["Input", "RenderOpt", "Image", "CaptureTask", "RenderCamera", "SystemCamera"])
def test_companions_cannot_be_constructed(cls):
    with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
        getattr(render, cls)()


# The documentation texts users read with help(): each object's text begins with these words.
RENDER_TEXTS = [
    (lambda: render.RenderSettings, "The global render settings for render app."),
    (lambda: render.RenderSettings.simplify_render_mesh, "Wether to simplify render mesh when loading the model."),
    (lambda: render.RenderSettings.enable_shadow, "Whether to render shadows for lights."),
    (lambda: render.RenderSettings.enable_ssao, "Whether to enable SSAO(Screen Space Ambient Occlusion) effect."),
    (lambda: render.RenderSettings.enable_ssgi, "Whether to enable SSGI(Screen Space Global Illumination) effect."),
    (lambda: render.RenderSettings.enable_oit, "Whether to enable OIT(Order Independent Transparency) effect."),
    (lambda: render.RenderSettings.share_lights_between_envs,
     "Whether to share lights between multiple simulation worlds, for performance optimization.\n"
     "If false, each simulation world will have its own"),
    (lambda: render.RenderSettings.quality, "Get a render settings with high quality."),
    (lambda: render.RenderSettings.performance, "Get a render settings with high performance."),
    (lambda: render.Color, "A color in RGBA format, where each component is a float in the range [0.0, 1.0]."),
    (lambda: render.Color.r, "float: The red component of the color."),
    (lambda: render.Color.g, "float: The green component of the color."),
    (lambda: render.Color.b, "float: The blue component of the color."),
    (lambda: render.Color.a, "float: The alpha component of the color, representing transparency."),
    (lambda: render.Color.rgb, "Create a color with red, green, blue. Each value should be in the range [0.0, 1.0]."),
    (lambda: render.RenderApp.input, "Input: The input module of the render app."),
    (lambda: render.RenderApp.opt, "RenderOpt: The options of the render app."),
    (lambda: render.RenderApp.gizmos, "RenderGizmos: The gizmos module of the render app."),
    (lambda: render.RenderApp.widgets, "Widgets: The widgets module of the render app."),
    (lambda: render.RenderApp.ui, "RenderUI: The UI module of the render app."),
    (lambda: render.Input, "The Input object represents the input events of the render app."),
    (lambda: render.RenderOpt, "The RenderOpt object represents the options of the render app."),
    (lambda: render.RenderUI, "The RenderUI object represents the user interface of the render app."),
    (lambda: render.Image.pixels, "NDArray[byte]: Get the pixels of the image as a numpy array."),
    (lambda: render.CaptureTask.state, "str: The state of the capture task."),
    (lambda: render.widgets.CameraViewport.camera, "Camera: The camera displayed in this viewport."),
    (lambda: render._exper.Tensor,
     "This struct records metadata for a GPU buffer. By convention, it is referred to as a `tensor`."),
]


@pytest.mark.parametrize("target, text", RENDER_TEXTS)
def test_render_documentation_texts(target, text):
    assert target().__doc__.startswith(text)


def test_image_pixels_text_documents_the_setter():
    doc = render.Image.pixels.__doc__
    assert "\n\nSet the pixels of the image from a numpy array." in doc
    assert "pixels: A numpy array of uint8." in doc
