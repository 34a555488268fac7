! SPDX-License-Identifier: MIT
!
! A Fortran caller in the traditional style: no interface blocks, every
! argument passed by reference, the functions declared external, and the
! ellipsoid record read through a common block; WGS84 is the library's
! exported record geolocate_wgs84 (a, e2), bound by its C name.
! The range-Doppler routines: geolocate_doppler_ takes every argument by
! address and is called the same way; geolocate_orbit_interpolate and
! geolocate_radar_coordinates take size_t and doubles by value, so for
! those two alone a bind(c) interface states the C prototype.
program caller_fortran
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_size_t, c_double
  implicit none
  interface
    integer(c_int32_t) function geolocate_orbit_interpolate(n, times, positions, velocities, &
        time, position, velocity) bind(c, name='geolocate_orbit_interpolate')
      import :: c_int32_t, c_size_t, c_double
      integer(c_size_t), value :: n
      real(c_double), intent(in) :: times(*), positions(*), velocities(*)
      real(c_double), value :: time
      real(c_double), intent(out) :: position(3), velocity(3)
    end function geolocate_orbit_interpolate
    integer(c_int32_t) function geolocate_radar_coordinates(n, times, positions, velocities, &
        ellipsoid, target, doppler, wavelength, azimuth_time, slant_range, iterations) &
        bind(c, name='geolocate_radar_coordinates')
      import :: c_int32_t, c_size_t, c_double
      integer(c_size_t), value :: n
      real(c_double), intent(in) :: times(*), positions(*), velocities(*), ellipsoid(2), target(3)
      real(c_double), value :: doppler, wavelength
      real(c_double), intent(out) :: azimuth_time, slant_range
      integer(c_int32_t), intent(out) :: iterations
    end function geolocate_radar_coordinates
  end interface
  integer, external :: geolocate_doppler ! geolocate_doppler_, every argument by address
  real(8), external :: reast, rnorth, rdir
  real(8) :: a, e2
  common /ellipsoid/ a, e2
  real(8) :: wgs84(2)
  common /wgs84_record/ wgs84
  bind(c, name='geolocate_wgs84') :: /wgs84_record/
  ! Direction codes of latlon, as geolocate.h names them.
  integer, parameter :: llh_to_xyz = 1, xyz_to_llh = 2 ! GEOLOCATE_LLH_TO_XYZ, _XYZ_TO_LLH
  real(8) :: llh(3), xyz(3), back(3), enu(9), v_enu(3), vel(3)
  real(8) :: target(3), look, incidence, range, squint, n, lat, hdg, pi, deg, dist
  integer :: failures, side
  failures = 0
  pi = 4.0d0 * atan(1.0d0)
  deg = pi / 180.0d0

  ! The record is all zero until a geolocation.
  if (a /= 0.0d0 .or. e2 /= 0.0d0) call fail('ellipsoid zero at load', 0.0d0, a)

  llh = [40.0d0 * deg, 10.0d0 * deg, 700.0d3]
  call latlon(wgs84, xyz, llh, llh_to_xyz)
  call latlon(wgs84, xyz, back, xyz_to_llh)
  call expect('round-trip longitude', llh(2), back(2), 1.0d-15)
  call expect('round-trip height', llh(3), back(3), 1.0d-2)
  call norm(xyz, n)
  call expect('norm = |xyz|', sqrt(sum(xyz**2)), n, 1.0d-8)

  lat = 0.0d0
  call expect('reast at the equator = a', wgs84(1), reast(wgs84(1), wgs84(2), lat), 0.0d0)
  call expect('rnorth at the equator', (1.0d0 - wgs84(2)) * wgs84(1), &
              rnorth(wgs84(1), wgs84(2), lat), 0.0d0)
  hdg = pi / 2.0d0
  lat = 40.0d0 * deg
  call expect('rdir east = reast', reast(wgs84(1), wgs84(2), lat), &
              rdir(wgs84(1), wgs84(2), hdg, lat), 1.0d-8)

  ! Velocity north at 7.5 km/s: east-north-up to ECEF with the basis.
  call enubasis(llh(1), llh(2), enu)
  v_enu = [0.0d0, 7500.0d0, 0.0d0]
  call matvec(enu, v_enu, vel)
  range = 850.0d3
  squint = 0.0d0
  side = -1
  call geolocate(xyz, vel, range, squint, side, wgs84(1), wgs84(2), target, look, incidence)
  call latlon(wgs84, back, target, llh_to_xyz)
  dist = sqrt(sum((back - xyz)**2))
  call expect('target at the slant range', range, dist, 5.0d-3)
  if (target(2) <= llh(2)) call fail('right of a northbound track is east', llh(2), target(2))
  call expect('common /ellipsoid/ a', wgs84(1), a, 0.0d0)
  call expect('common /ellipsoid/ e2', wgs84(2), e2, 0.0d0)

  call range_doppler()

  if (failures > 0) then
    print '(a, i0, a)', 'caller_fortran: ', failures, ' failures'
    stop 1
  end if
  print '(a, f10.6, a, f11.6, a, f8.4, a)', 'caller_fortran: ok (target ', target(1) / deg, &
        ' N', target(2) / deg, ' E, look ', look / deg, ' deg)'

contains

  ! A circular orbit of radius r, inclined 98 deg, in closed form.
  subroutine circular_state(r, t, p, v)
    real(8), intent(in) :: r, t
    real(8), intent(out) :: p(3), v(3)
    real(8) :: w, inc, u
    w = sqrt(3.986004418d14 / r**3)
    inc = 98.0d0 * deg
    u = 0.3d0 + w * t
    p = r * [cos(u), sin(u) * cos(inc), sin(u) * sin(inc)]
    v = r * w * [-sin(u), cos(u) * cos(inc), cos(u) * sin(inc)]
  end subroutine circular_state

  ! Nine state vectors 10 s apart of a 700 km orbit; the pixel at 35 s,
  ! 850 km, zero Doppler, 100 m: |T - P| = R, V . (T - P) = 0, its height,
  ! and the round trip back to the time and range (stated 16 ps and 33 nm;
  ! checked to 1 ns and 1 um).
  subroutine range_doppler()
    real(8) :: times(9), positions(3, 9), velocities(3, 9), p(3), v(3), pe(3), ve(3)
    real(8) :: r, t, rg, fd, wl, h, tgt(3), txyz(3), lk, inc, az, rr
    integer :: k, st, sd, it
    integer(c_int32_t) :: it32
    r = wgs84(1) + 700.0d3
    do k = 1, 9
      times(k) = 10.0d0 * (k - 1)
      call circular_state(r, times(k), positions(:, k), velocities(:, k))
    end do
    t = 35.0d0
    st = geolocate_orbit_interpolate(9_c_size_t, times, positions, velocities, t, p, v)
    call expect('orbit interpolate status', 0.0d0, real(st, 8), 0.0d0)
    call circular_state(r, t, pe, ve)
    call expect('interpolated position', 0.0d0, sqrt(sum((p - pe)**2)), 1.0d-3)
    rg = 850.0d3
    fd = 0.0d0
    wl = 0.0555d0
    h = 100.0d0
    sd = -1 ! GEOLOCATE_LOOK_RIGHT
    st = geolocate_doppler(p, v, rg, fd, wl, sd, wgs84(1), wgs84(2), h, tgt, lk, inc, it)
    call expect('geolocate_doppler status', 0.0d0, real(st, 8), 0.0d0)
    call latlon(wgs84, txyz, tgt, llh_to_xyz)
    call expect('|T - P| = R', rg, sqrt(sum((txyz - p)**2)), 1.0d-6)
    call expect('height', h, tgt(3), 1.0d-5)
    call expect('zero Doppler', 0.0d0, dot_product(v, txyz - p) / (sqrt(sum(v**2)) * rg), 1.0d-12)
    st = geolocate_radar_coordinates(9_c_size_t, times, positions, velocities, wgs84, tgt, &
                                     0.0d0, wl, az, rr, it32)
    call expect('radar coordinates status', 0.0d0, real(st, 8), 0.0d0)
    call expect('round-trip azimuth time', t, az, 1.0d-9)
    call expect('round-trip slant range', rg, rr, 1.0d-6)
  end subroutine range_doppler

  subroutine expect(what, want, got, tol)
    character(*), intent(in) :: what
    real(8), intent(in) :: want, got, tol
    if (.not. abs(got - want) <= tol) call fail(what, want, got)
  end subroutine expect

  subroutine fail(what, want, got)
    character(*), intent(in) :: what
    real(8), intent(in) :: want, got
    print '(a, a, a, es25.17, a, es25.17)', 'FAIL ', what, ': want ', want, ', got ', got
    failures = failures + 1
  end subroutine fail

end program caller_fortran
