! SPDX-License-Identifier: MIT
!
! One range sample, from Fortran: the geometry of examples/point.c. Every
! argument by reference, no interface blocks (gfortran adds the trailing
! underscore of the C names); WGS84 is the library's record geolocate_wgs84.
!
!   gfortran point.f90 $(pkg-config --libs geolocate) -o point
program point
  implicit none
  real(8), external :: reast
  real(8) :: wgs84(2)                        ! (a, e2)
  common /wgs84_record/ wgs84
  bind(c, name='geolocate_wgs84') :: /wgs84_record/
  integer, parameter :: llh_to_xyz = 1       ! GEOLOCATE_LLH_TO_XYZ
  integer, parameter :: look_right = -1      ! GEOLOCATE_LOOK_RIGHT
  real(8) :: deg, heading, speed, llh(3), position(3), enu(9), v_enu(3), velocity(3)
  real(8) :: target(3), look, incidence

  deg = 3.141592653589793d0 / 180.0d0
  heading = -12.0d0 * deg
  speed = 7500.0d0
  llh = [40.0d0 * deg, 10.0d0 * deg, 700.0d3]
  call latlon(wgs84, position, llh, llh_to_xyz)

  call enubasis(llh(1), llh(2), enu)         ! columns: east, north, up in ECEF
  v_enu = [speed * sin(heading), speed * cos(heading), 0.0d0]
  call matvec(enu, v_enu, velocity)

  call geolocate(position, velocity, 850.0d3, 0.0d0, look_right, wgs84(1), wgs84(2), &
                 target, look, incidence)
  print '(f0.9, 1x, f0.9, 1x, f7.4, 1x, f0.6, 1x, f0.6)', target(1) / deg, target(2) / deg, &
        target(3), look / deg, incidence / deg
end program point
