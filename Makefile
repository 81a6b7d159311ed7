# The two commands of the README. Everything else goes through CMake presets.
.PHONY: run test

# The whisper.cpp cache lives under the home folder; CI may run without HOME set.
HOME ?= $(shell getent passwd $$(id -u) | cut -d: -f6)
export HOME

# Builds only the program and what it runs (the whisper tools), not the tests.
run:
	@scripts/setup
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev --target tamblor
	@build/dev/bin/tamblor

test:
	@scripts/setup --test
	@cmake --preset ci >/dev/null
	@cmake --build --preset ci
	@python3 scripts/lint-co-await src tests
	@scripts/check-format
	@tests/desktop/session ctest --preset ci
