"""The typing stubs written beside the built module: they parse, and every
public name of velorin and velorin.kvr, and every member of their classes,
has a stub with the parameters the live object takes."""

import ast
import inspect
import pathlib

import pytest

import velorin
from velorin import kvr

PACKAGE = pathlib.Path(velorin.__file__).parent / "velorin"


def parse(name):
    return ast.parse((PACKAGE / name).read_text())


def definitions(body):
    """name -> ast node of every function and class at this level (the
    getter of a property, not its setter)."""
    out = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            decorators = [getattr(d, "attr", None) for d in getattr(node, "decorator_list", [])]
            if "setter" not in decorators:
                out[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            out[node.target.id] = node
        elif isinstance(node, ast.ImportFrom):
            for alias in node.names:
                out[alias.asname or alias.name] = node
    return out


def stub_parameters(node):
    args = node.args
    names = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs]
    if args.vararg:
        names.append("*" + args.vararg.arg)
    if args.kwarg:
        names.append("**" + args.kwarg.arg)
    return [n for n in names if n not in ("self", "cls")]


def live_parameters(obj):
    try:
        signature = inspect.signature(obj)
    except (ValueError, TypeError):
        return None
    out = []
    for p in signature.parameters.values():
        if p.name in ("self", "cls"):
            continue
        out.append({p.VAR_POSITIONAL: "*", p.VAR_KEYWORD: "**"}.get(p.kind, "") + p.name)
    return out


def public(module):
    return [n for n in dir(module) if not n.startswith("__")]


def test_marker_and_submodule_stubs_exist():
    assert (PACKAGE / "py.typed").exists()
    for name in public(velorin):
        if inspect.ismodule(getattr(velorin, name)):
            parse(f"{name}.pyi")


@pytest.mark.parametrize("module, stub", [(velorin, "__init__.pyi"), (kvr, "kvr.pyi")])
def test_every_public_name_has_its_stub(module, stub):
    defined = definitions(parse(stub).body)
    for name in public(module):
        obj = getattr(module, name)
        assert name in defined, f"{module.__name__}.{name} has no stub"
        node = defined[name]
        if inspect.ismodule(obj):
            continue
        if isinstance(obj, type):
            check_class(obj, node)
        else:
            assert stub_parameters(node) == live_parameters(obj), name


def check_class(cls, node):
    members = definitions(node.body)
    for key, member in vars(cls).items():
        if key.startswith("_") and key not in ("__init__", "__repr__", "__eq__", "__int__", "__len__",
                                               "__getitem__", "__str__"):
            continue
        assert key in members, f"{cls.__name__}.{key} has no stub"
        if isinstance(member, property) or type(member) is cls:
            continue
        live = live_parameters(getattr(cls, key))
        if live is not None:
            assert stub_parameters(members[key]) == live, f"{cls.__name__}.{key}"


def test_stub_types_follow_the_texts():
    classes = definitions(parse("kvr.pyi").body)
    source = definitions(classes["GaussianCloudSource"].body)
    assert ast.unparse(source["path"].returns) == "pathlib.Path"
    world = definitions(classes["World"].body)
    assert ast.unparse(world["source_path"].returns) == "Optional[str]"
    assert ast.unparse(world["keyframes"].returns) == "list[Keyframe]"
    mesh = definitions(classes["MeshSource"].body)
    assert stub_parameters(mesh["path"]) == ["path", "using_meshes"]
    assert ast.unparse(mesh["path"].returns) == "MeshSource"
    assert "Variants:" in ast.get_docstring(classes["ContactMatch"])
    # Types that a docstring's Args and Returns name.
    attach = definitions(classes["World"].body)["attach"]
    assert ast.unparse(attach.args.args[1].annotation) == "World"
    assert ast.unparse(attach.args.args[2].annotation) == "Optional[str]"
    root = definitions(parse("__init__.pyi").body)
    assert ast.unparse(root["_load_model_from_mjcf_urdf_file"].returns) == "SceneModel"
    assert stub_parameters(root["step"]) == ["model", "data"]
    assert stub_parameters(definitions(root["SceneModel"].body)["step_n"]) == ["data", "n"]


def test_every_annotation_is_a_type_expression():
    """Prose such as "array-like" parses as a subtraction; a type joins its parts with "|" only."""
    wrong = []
    for stub in sorted(PACKAGE.glob("*.pyi")):
        for node in ast.walk(ast.parse(stub.read_text())):
            annotations = []
            if isinstance(node, ast.arg) and node.annotation is not None:
                annotations.append(node.annotation)
            elif isinstance(node, ast.FunctionDef) and node.returns is not None:
                annotations.append(node.returns)
            for annotation in annotations:
                if any(isinstance(n, ast.BinOp) and not isinstance(n.op, ast.BitOr) for n in ast.walk(annotation)):
                    wrong.append(f"{stub.name}: {ast.unparse(annotation)}")
    assert wrong == []
    offset = definitions(definitions(parse("ik.pyi").body)["IkChain"].body)["__init__"].args.args[4]
    assert ast.unparse(offset.annotation) == "numpy.typing.ArrayLike | None"


def test_shape_classes_derive_from_geom_in_the_stubs():
    root = definitions(parse("__init__.pyi").body)
    for name in ("GeomSphere", "GeomHField", "GeomInfinitePlane"):
        assert [ast.unparse(base) for base in root[name].bases] == ["Geom"]
    assert root["Geom"].bases == []


def test_enumeration_member_texts_stand_under_their_members():
    classes = parse("kvr.pyi")
    texts = {}
    for node in classes.body:
        if isinstance(node, ast.ClassDef):
            body = node.body
            for first, second in zip(body, body[1:]):
                if isinstance(first, ast.AnnAssign) and isinstance(second, ast.Expr):
                    texts[(node.name, first.target.id)] = second.value.value
    assert texts[("JointType", "Ball")] == \
        "Ball joint with 3 DoF rotation (quaternion representation uses 4 DoF in position)."
    assert texts[("MaterialRole", "Orm")] == \
        "Packed 3 channel [occlusion, roughness, metallic] (glTF layout: G=roughness, B=metallic)."
    assert texts[("RotationTrack", "FixedLocal")] == "Fixed the relative rotation to parent in  local frame"
    assert texts[("PositionTrack", "Free")] == "Free to move in all directions"
    assert texts[("LidarExclude", "None_")] == "Do not filter self."
    assert texts[("MeshCollisionCookPolicy", "Sdf")] == "Use mesh-to-SDF cooking by default."
    assert texts[("CoACDPreprocessMode", "Auto")] == "Let `CoACD` choose whether preprocessing is needed."
    # Members without a text of their own carry none.
    assert ("MaterialRole", "Rgb") not in texts and ("Segmentation", "Disable") not in texts
