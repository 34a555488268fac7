# SPDX-License-Identifier: MIT
"""UTC, TAI and GPS time through the library: known offsets either side of
leap seconds, both input kinds, and the errors."""

import numpy as np
import pytest

from geolocate import time_systems as ts

S = np.timedelta64(1, "s")


@pytest.mark.parametrize("utc,tai_minus_utc", [
    ("1972-01-01T00:00:00", 10),
    ("1980-01-06T00:00:00", 19),           # the GPS epoch: GPS = UTC
    ("2016-12-31T23:59:59.999999999", 36),
    ("2017-01-01T00:00:00", 37),           # the table's last entry
    ("2022-09-18T07:49:21.5", 37),
])
def test_known_offsets(utc, tai_minus_utc):
    t = np.datetime64(utc, "ns")
    assert ts.offset(t, "UTC", "TAI") == tai_minus_utc * S
    assert ts.convert(t, "UTC", "GPS") == t + (tai_minus_utc - 19) * S
    assert ts.convert(t + tai_minus_utc * S, "tai", "utc") == t


def test_arrays_and_integer_nanoseconds():
    t = np.array(["2015-06-30T23:59:59", "2015-07-01T00:00:00"], dtype="datetime64[s]")
    assert (ts.offset(t, "UTC", "TAI") == np.array([35, 36]) * S).all()
    ns = t.astype("datetime64[ns]").astype(np.int64)
    assert (ts.convert(ns, "UTC", "GPS") - ns == np.array([16, 17]) * 10**9).all()
    assert ts.convert(ns, "UTC", "GPS").dtype == np.int64


@pytest.mark.parametrize("t,a,b,msg", [
    ("1971-12-31T23:59:59", "UTC", "TAI", "before 1972-01-01 UTC"),
    ("2020-01-01", "UT1", "UTC", "unknown time system 'UT1'"),
    ("2020-01-01", "UTC", "GLONASS", "unknown time system 'GLONASS'"),
])
def test_errors(t, a, b, msg):
    with pytest.raises(ValueError, match=msg):
        ts.convert(np.datetime64(t), a, b)
