"""The release tarball (packaging/dist.cmake, the dist target) in the trees a
packager or a maintainer may run it in: a clean git checkout makes it, the
same bytes twice; a tree that is not the top of a checkout, or a checkout
whose tracked files or version differ from its commit (a bump not yet
committed), is refused with status 1 and a reason, and leaves no tarball,
checksum, PKGBUILD or RPM spec behind, not even an older one."""

import gzip
import os
import shutil
import subprocess
import tarfile

import pytest

GIT = ["git", "-c", "user.name=tavik test", "-c", "user.email=test@example.com", "-c", "init.defaultBranch=main"]


def git(tree, *arguments):
    subprocess.run(GIT + ["-C", str(tree), *arguments], check=True, capture_output=True,
                   env={**os.environ, "GIT_COMMITTER_DATE": "2026-12-22T00:00:00Z",
                        "GIT_AUTHOR_DATE": "2026-12-22T00:00:00Z"})


def project_file(version):
    return f"project(tavik VERSION {version} LANGUAGES NONE)\n"


def a_tree(folder, settings):
    """The files dist reads: the PKGBUILD's and the spec's templates, the version, and a file to archive."""
    for template in (("arch", "PKGBUILD.in"), ("rpm", "tavik.spec.in")):
        os.makedirs(folder / "packaging" / template[0])
        shutil.copy(os.path.join(settings.source_dir, "packaging", *template), folder / "packaging" / template[0])
    (folder / "CMakeLists.txt").write_text(project_file(settings.version))
    (folder / "README.md").write_text("# tavik\n")
    return folder


def no_git(tmp_path, settings):
    return a_tree(tmp_path / "tavik", settings)


def inside_another_repository(tmp_path, settings):
    git(tmp_path, "init", "-q")
    (tmp_path / "notes").write_text("a home folder kept in git\n")
    git(tmp_path, "add", "notes")
    git(tmp_path, "commit", "-q", "-m", "home")
    return a_tree(tmp_path / "tavik", settings)


def checkout_without_commit(tmp_path, settings):
    tree = a_tree(tmp_path / "tavik", settings)
    git(tree, "init", "-q")
    return tree


def checkout(tmp_path, settings):
    tree = a_tree(tmp_path / "tavik", settings)
    git(tree, "init", "-q")
    git(tree, "add", ".")
    git(tree, "commit", "-q", "-m", "release")
    return tree


def uncommitted_bump(tmp_path, settings):
    """The version raised in the working tree and configured, not yet committed."""
    tree = checkout(tmp_path, settings)
    (tree / "CMakeLists.txt").write_text(project_file(BUMPED))
    return tree


def staged_change(tmp_path, settings):
    tree = checkout(tmp_path, settings)
    (tree / "README.md").write_text("# tavik, changed\n")
    git(tree, "add", "README.md")
    return tree


def committed_at_another_version(tmp_path, settings):
    """A clean checkout whose commit names another version than the one configured."""
    tree = a_tree(tmp_path / "tavik", settings)
    (tree / "CMakeLists.txt").write_text(project_file("1.0.0"))
    git(tree, "init", "-q")
    git(tree, "add", ".")
    git(tree, "commit", "-q", "-m", "an older release")
    return tree


BUMPED = "999.0.0"
RPM_CHANGELOG = "* Tue Dec 22 2026 the tavik developers <test@example.com> - 30.0.0-1\n- A release.\n"


def run_dist(settings, tree, out):
    version = settings.version
    if (tree / "CMakeLists.txt").read_text() == project_file(BUMPED):
        version = BUMPED  # configured from the working tree
    changelog = tree.parent / "rpm-changelog"
    changelog.write_text(RPM_CHANGELOG)
    return subprocess.run(["cmake", f"-DSOURCE={tree}", f"-DOUT={out}", f"-DVERSION={version}",
                           f"-DEMAIL={settings.email}", "-DAUTHORS=the tavik developers", f"-DCHANGELOG={changelog}", "-P",
                           os.path.join(settings.source_dir, "packaging", "dist.cmake")],
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("make_tree, reason", [
    (no_git, "is not a git checkout"),
    (inside_another_repository, "is not the top of a git checkout"),
    (checkout_without_commit, "git archive | gzip -n -9 ended with statuses"),
    (uncommitted_bump, "differ from the commit checked out"),
    (staged_change, "differ from the commit checked out"),
    (committed_at_another_version, "is version 1.0.0, not"),
], ids=["a tree without git", "a tree inside another repository", "a checkout with no commit",
        "an uncommitted version bump", "a staged change", "a commit of another version"])
def test_refused_outside_a_checkout(settings, tmp_path, make_tree, reason):
    tree = make_tree(tmp_path, settings)
    out = tmp_path / "dist"
    out.mkdir()
    version = BUMPED if make_tree is uncommitted_bump else settings.version
    name = f"tavik-{version}.tar.gz"
    # What an earlier, good run left must not pass for this run's result.
    for stale in (name, name + ".sha256", "PKGBUILD", "tavik.spec"):
        (out / stale).write_text("from an earlier run\n")
    run = run_dist(settings, tree, out)
    assert run.returncode != 0, f"dist succeeded:\n{run.stdout}{run.stderr}"
    assert reason in " ".join(run.stderr.split()), run.stderr
    assert sorted(os.listdir(out)) == [], "left behind after the refusal"


def test_made_from_a_checkout(settings, tmp_path):
    tree = checkout(tmp_path, settings)
    name = f"tavik-{settings.version}"
    sums = []
    for out in (tmp_path / "first", tmp_path / "second"):
        run = run_dist(settings, tree, out)
        assert run.returncode == 0, run.stderr
        assert sorted(os.listdir(out)) == ["PKGBUILD", f"{name}.tar.gz", f"{name}.tar.gz.sha256", "tavik.spec"]
        sums.append((out / f"{name}.tar.gz.sha256").read_text())
        with tarfile.open(out / f"{name}.tar.gz") as archive:
            assert archive.getnames() == [f"{name}", f"{name}/CMakeLists.txt", f"{name}/README.md", f"{name}/packaging",
                                          f"{name}/packaging/arch", f"{name}/packaging/arch/PKGBUILD.in",
                                          f"{name}/packaging/rpm", f"{name}/packaging/rpm/tavik.spec.in"]
        pkgbuild = (out / "PKGBUILD").read_text()
        assert sums[-1].split()[0] in pkgbuild
        assert f"# Maintainer: the tavik developers <{settings.email}>" in pkgbuild
        spec = (out / "tavik.spec").read_text()
        assert f"\nVersion:        {settings.version}\n" in spec and "Source0:        tavik-%{version}.tar.gz" in spec
        assert spec.endswith("%changelog\n" + RPM_CHANGELOG), "the spec ends with the RPM changelog"
        with open(out / f"{name}.tar.gz", "rb") as f:
            assert gzip.decompress(f.read())  # a whole gzip stream, not an empty one
    assert sums[0] == sums[1], "two runs gave different tarballs"
