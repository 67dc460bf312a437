"""What the runner hands to the tests of one run (set before pytest starts)."""

WORLD = None      # namespace.World, or None outside the sandbox
CLIENT = None     # path of the client binary under test
TEST_CLIENT = None  # path of the client's test build (fault switches, the tests' update key)
PROBE = None      # path of the stand-in web-view program
ARTIFACTS = None  # folder for each test's logs and screenshots
